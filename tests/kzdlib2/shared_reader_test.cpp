// The reader as hosts link it, the shared libKZDReader: kzd::Reader through
// its exports, and KZDVerifyFile's answers and reasons.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "kzd_test_support.h"
#include "kzd_verify.h"

namespace {

constexpr std::int32_t kWidth = 6;
constexpr std::int32_t kHeight = 4;

// A closed file of three frames with alpha, and the frames it holds.
std::vector<kzdtest::Frame> WriteClosedFile(const std::string& path) {
  std::mt19937 rng(41);
  std::vector<kzdtest::Frame> frames = kzdtest::RandomFrames(3, kWidth, kHeight, true, rng);
  kzdtest::WriteFrames(path, kWidth, kHeight, true, frames);
  EXPECT_TRUE(kzdtest::Close(path));
  return frames;
}

TEST(SharedReader, ReadsBackWhatTheWriterWrote) {
  kzdtest::TempDir dir;
  const std::string path = dir.File("frames.kzd");
  const std::vector<kzdtest::Frame> frames = WriteClosedFile(path);
  kzd::Reader reader(path);
  kzdtest::ExpectFrames(reader, frames);
}

TEST(SharedReader, VerifyFileSummarisesAGoodFile) {
  kzdtest::TempDir dir;
  const std::string path = dir.File("good.kzd");
  WriteClosedFile(path);
  KZDFileSummary summary{};
  char reason[64] = "untouched";
  ASSERT_EQ(KZDVerifyFile(path.c_str(), &summary, reason, sizeof reason), 1) << reason;
  EXPECT_EQ(summary.width, kWidth);
  EXPECT_EQ(summary.height, kHeight);
  EXPECT_EQ(summary.alpha, 1);
  EXPECT_EQ(summary.closed, 1);
  EXPECT_EQ(summary.frames, 3U);
  EXPECT_STREQ(reason, "untouched");
  EXPECT_EQ(KZDVerifyFile(path.c_str(), nullptr, nullptr, 0), 1);
}

// Each way a file can fail, with a part of the reason it must give.
struct Damage {
  const char* what;
  void (*apply)(std::vector<std::uint8_t>& bytes);
  const char* reason;
};

const Damage kDamages[] = {
    {"a frame's byte flipped", [](std::vector<std::uint8_t>& bytes) { bytes[bytes.size() - 1] ^= 1; },
     "checksum"},
    {"cut inside the header", [](std::vector<std::uint8_t>& bytes) { bytes.resize(10); }, "good.kzd"},
    {"not a KZD file", [](std::vector<std::uint8_t>& bytes) { std::memset(bytes.data(), 'x', 8); },
     "good.kzd"},
};

TEST(SharedReader, VerifyFileRefusesADamagedFileWithTheReason) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    kzdtest::TempDir dir;
    const std::string path = dir.File("good.kzd");
    WriteClosedFile(path);
    std::vector<std::uint8_t> bytes = wirlo_test::Load(path);
    ASSERT_FALSE(bytes.empty());
    damage.apply(bytes);
    wirlo_test::Store(path, bytes);
    char reason[512] = "";
    EXPECT_EQ(KZDVerifyFile(path.c_str(), nullptr, reason, sizeof reason), 0);
    EXPECT_NE(std::string(reason).find(damage.reason), std::string::npos) << reason;
  }
}

TEST(SharedReader, VerifyFileReasonsFitTheBufferGiven) {
  kzdtest::TempDir dir;
  const std::string missing = dir.File("missing.kzd");
  char full[512] = "";
  EXPECT_EQ(KZDVerifyFile(missing.c_str(), nullptr, full, sizeof full), 0);
  EXPECT_NE(std::string(full).find(missing), std::string::npos) << full;

  char small[8];
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(KZDVerifyFile(missing.c_str(), nullptr, small, sizeof small), 0);
  EXPECT_EQ(std::string(small), std::string(full, sizeof small - 1));

  char none[1] = {'#'};
  EXPECT_EQ(KZDVerifyFile(missing.c_str(), nullptr, none, 0), 0);
  EXPECT_EQ(none[0], '#');

  EXPECT_EQ(KZDVerifyFile(nullptr, nullptr, full, sizeof full), 0);
  EXPECT_STREQ(full, "KZDVerifyFile: the path is null");
}

}  // namespace
