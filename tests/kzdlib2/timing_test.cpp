// The picture timing a host stores through the writer, as it lies in the
// file's header and its copy, and as the reader gives it back.
#include <cstdint>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "kzd_format.h"
#include "kzd_last_error.h"
#include "kzd_test_support.h"
#include "kzd_timing.h"

namespace {

namespace format = kzd::format;
using kzdtest::Frame;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t U32At(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes.at(at)} | std::uint32_t{bytes.at(at + 1)} << 8 |
         std::uint32_t{bytes.at(at + 2)} << 16 | std::uint32_t{bytes.at(at + 3)} << 24;
}

// The timing as the header copy starting at `at` holds it, read byte by byte
// at the offsets docs/kzd-format.md gives, written out rather than taken from
// the writer's own constants so that a wrong constant fails here.
KZDPictureTiming TimingInBytes(const Bytes& file, std::size_t at) {
  return {U32At(file, at + 40), U32At(file, at + 44), U32At(file, at + 48), U32At(file, at + 52),
          U32At(file, at + 28)};
}

void ExpectTiming(const KZDPictureTiming& actual, const KZDPictureTiming& expected) {
  EXPECT_EQ(actual.rate_num, expected.rate_num);
  EXPECT_EQ(actual.rate_den, expected.rate_den);
  EXPECT_EQ(actual.sar_num, expected.sar_num);
  EXPECT_EQ(actual.sar_den, expected.sar_den);
  EXPECT_EQ(actual.field_order, expected.field_order);
}

struct TimingCase {
  const char* what;
  std::vector<KZDPictureTiming> calls;  // made in order before the first frame
  KZDPictureTiming stored;
};

const TimingCase kTimingCases[] = {
    {"NoCall", {}, {}},
    {"RateOnly", {{30000, 1001, 0, 0, KZD_FIELD_ORDER_UNSET}}, {30000, 1001, 0, 0, KZD_FIELD_ORDER_UNSET}},
    {"AspectOnly", {{0, 0, 10, 11, KZD_FIELD_ORDER_UNSET}}, {0, 0, 10, 11, KZD_FIELD_ORDER_UNSET}},
    {"FieldOrderOnly",
     {{0, 0, 0, 0, KZD_FIELD_ORDER_PROGRESSIVE}},
     {0, 0, 0, 0, KZD_FIELD_ORDER_PROGRESSIVE}},
    {"Everything",
     {{24000, 1001, 1, 1, KZD_FIELD_ORDER_BOTTOM_FIRST}},
     {24000, 1001, 1, 1, KZD_FIELD_ORDER_BOTTOM_FIRST}},
    // The largest that video containers hold, as signed 32-bit numbers.
    {"LargestTerms",
     {{INT32_MAX, INT32_MAX, INT32_MAX, 1, KZD_FIELD_ORDER_TOP_FIRST}},
     {INT32_MAX, INT32_MAX, INT32_MAX, 1, KZD_FIELD_ORDER_TOP_FIRST}},
    // A ratio with a zero numerator (how some sources say "unknown") is not stored.
    {"ZeroNumeratorsStoreNothing",
     {{0, 1001, 0, 1, KZD_FIELD_ORDER_TOP_FIRST}},
     {0, 0, 0, 0, KZD_FIELD_ORDER_TOP_FIRST}},
    {"TheLastCallWins",
     {{25, 1, 12, 11, KZD_FIELD_ORDER_TOP_FIRST}, {50, 1, 0, 0, KZD_FIELD_ORDER_UNSET}},
     {50, 1, 0, 0, KZD_FIELD_ORDER_UNSET}},
    {"UnsetAgain", {{25, 1, 12, 11, KZD_FIELD_ORDER_TOP_FIRST}, {}}, {}},
};

class StoredTiming : public ::testing::TestWithParam<TimingCase> {};

// The timing lies at its offsets in the header from the call on, so a file
// whose writer dies keeps it, and in the trailer once closed. A file that
// stores none is version 2, byte for byte what a host that never asks writes.
TEST_P(StoredTiming, LivesInTheHeaderAndItsCopy) {
  const TimingCase& c = GetParam();
  kzdtest::TempDir dir;
  const std::string path = dir.File("timed.kzd");
  const std::string plain = dir.File("plain.kzd");
  std::mt19937 rng(7);
  std::vector<Frame> frames = kzdtest::RandomFrames(2, 6, 4, true, rng);

  ASSERT_TRUE(kzdtest::Build(path, 6, 4, true)) << KZDLastError();
  for (const KZDPictureTiming& timing : c.calls) {
    ASSERT_EQ(SetKZDPictureTiming(path.c_str(), &timing), 1) << KZDLastError();
    EXPECT_STREQ(KZDLastError(), "");
  }
  for (Frame& frame : frames) {
    ASSERT_TRUE(kzdtest::WriteFrame(path, frame)) << KZDLastError();
  }
  const Bytes unclosed = wirlo_test::Load(path);
  ASSERT_TRUE(kzdtest::Close(path)) << KZDLastError();
  kzdtest::WriteFrames(plain, 6, 4, true, frames);
  ASSERT_TRUE(kzdtest::Close(plain)) << KZDLastError();

  const bool stores = format::StoresTiming(c.stored);
  const Bytes closed = wirlo_test::Load(path);
  ASSERT_EQ(closed.size(), unclosed.size() + format::kTrailerSize);
  EXPECT_EQ(U32At(unclosed, 8), stores ? 3u : 2u);
  ExpectTiming(TimingInBytes(unclosed, 0), c.stored);
  ExpectTiming(TimingInBytes(closed, 0), c.stored);
  ExpectTiming(TimingInBytes(closed, closed.size() - format::kTrailerSize), c.stored);
  if (!stores) {
    EXPECT_EQ(closed, wirlo_test::Load(plain));
  }

  kzd::Reader reader(path);
  EXPECT_EQ(reader.info().version, stores ? 3u : 2u);
  ExpectTiming(reader.info().timing, c.stored);
  EXPECT_EQ(reader.FileDamage(), "");
  kzdtest::ExpectFrames(reader, frames);
}

INSTANTIATE_TEST_SUITE_P(Writer, StoredTiming, ::testing::ValuesIn(kTimingCases),
                         [](const ::testing::TestParamInfo<TimingCase>& info) { return info.param.what; });

}  // namespace
