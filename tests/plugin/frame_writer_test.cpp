// The plug-in as a host sees it: loaded from beside the recording writer
// double, driven through its three entry points, judged by what reaches the
// writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <set>
#include <vector>

#include "kzd_writer_double.h"
#include "plane_comparison.h"
#include "plugin_host.h"
#include "random_bytes.h"
#include "reference_fields.h"

namespace {

using wirlo_test::FieldPlanes;
using wirlo_test::SamePlane;

constexpr std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

const wirlo_test::PluginHost& Plugin() {
  static const wirlo_test::PluginHost host(WIRLO_PLUGIN_BESIDE_DOUBLE);
  return host;
}

class PluginThroughDouble : public testing::Test {
 protected:
  void SetUp() override { KzdDoubleReset(); }

  int Write(std::int32_t width, std::int32_t height, const std::uint8_t* pixels, std::uint32_t value = 7) {
    KzdDoubleSetFrameSize(width, height);
    return Plugin().write(name_, value, width, height, pixels);
  }

  // The call the writer received, when it received exactly one.
  const KzdDoubleWriteCall* OnlyWrite() const {
    return KzdDoubleCallCount(kKzdDoubleWrite) == 1 ? KzdDoubleWriteCallAt(0) : nullptr;
  }

  char name_[16] = "frames.kzd";
};

// Empty planes too must be real, separate buffers: the writer may tell them
// apart or free nothing, but it must not see null.
void ExpectDistinctPlanes(const KzdDoubleWriteCall& call) {
  const std::set<void*> planes(std::begin(call.planes), std::end(call.planes));
  EXPECT_EQ(planes.size(), 4U);
  EXPECT_EQ(planes.count(nullptr), 0U);
}

// A second library of the writer's soname would take these calls instead.
TEST_F(PluginThroughDouble, HostCallsReachTheDoubleBesideThePlugin) {
  const std::vector<std::uint8_t> frame(2 * 2 * 4);
  EXPECT_EQ(Plugin().open(name_, 2, 2, 32), 1);
  EXPECT_EQ(Write(2, 2, frame.data()), 1);
  EXPECT_EQ(Plugin().close(name_), 1);
  EXPECT_EQ(KzdDoubleCallCount(kKzdDoubleBuild), 1);
  EXPECT_EQ(KzdDoubleCallCount(kKzdDoubleWrite), 1);
  EXPECT_EQ(KzdDoubleCallCount(kKzdDoubleClose), 1);
}

struct OpenCase {
  std::int32_t depth;
  std::int32_t value1;
  std::int32_t value2;
  bool alpha;
};

TEST_F(PluginThroughDouble, OpenPassesItsArgumentsAndTheAlphaFlag) {
  const OpenCase cases[] = {
      {32, 720, 486, true},
      {24, 486, 720, false},
      {16, 1920, 1080, false},
      {0, 0, 0, false},
      {33, -1, 1, false},
      {31, 2, 4, false},
      {-32, kMinInt, kMaxInt, false},
      {32 + 256, 640, 480, false},
      {kMinInt + 32, 8, 6, false},
  };
  for (const OpenCase& c : cases) {
    for (const bool verdict : {true, false}) {
      SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", writer says " << verdict);
      KzdDoubleReset();
      KzdDoubleSetNextResult(kKzdDoubleBuild, verdict);
      EXPECT_EQ(Plugin().open(name_, c.value1, c.value2, c.depth), verdict ? 1 : 0);
      ASSERT_EQ(KzdDoubleCallCount(kKzdDoubleBuild), 1);
      const KzdDoubleBuildCall& call = *KzdDoubleBuildCallAt(0);
      EXPECT_EQ(call.name, name_);
      EXPECT_EQ(call.width, c.value1);
      EXPECT_EQ(call.height, c.value2);
      EXPECT_TRUE(call.fields);
      EXPECT_EQ(call.alpha, c.alpha);
      EXPECT_FALSE(call.reserved);
    }
  }
}

// The plug-in keeps no state, so closing a name it never opened is the
// writer's business.
TEST_F(PluginThroughDouble, CloseForwardsTheNameAndTheVerdict) {
  for (const bool verdict : {true, false}) {
    SCOPED_TRACE(testing::Message() << "writer says " << verdict);
    KzdDoubleReset();
    KzdDoubleSetNextResult(kKzdDoubleClose, verdict);
    EXPECT_EQ(Plugin().close(name_), verdict ? 1 : 0);
    ASSERT_EQ(KzdDoubleCallCount(kKzdDoubleClose), 1);
    EXPECT_EQ(KzdDoubleCloseCallAt(0), name_);
  }
}

// A writer written in C++ may throw; the exception must stop in the plug-in,
// which answers 0, and leave nothing behind that spoils the next call.
TEST_F(PluginThroughDouble, AnExceptionFromTheWriterBecomesARefusal) {
#if defined(_WIN32) && !defined(_WIN64)
  GTEST_SKIP() << "32-bit Windows: each DLL's static runtime keeps its own unwinding tables, so an exception "
                  "from the writer's DLL cannot be followed into the plug-in's frames";
#endif
  const std::vector<std::uint8_t> frame = wirlo_test::RandomBytes(4 * 4 * 2, 9);
  const auto call = [&](KzdDoubleFunction function) {
    switch (function) {
      case kKzdDoubleBuild:
        return Plugin().open(name_, 4, 2, 32);
      case kKzdDoubleWrite:
        return Write(4, 2, frame.data());
      case kKzdDoubleClose:
        return Plugin().close(name_);
    }
    return -1;
  };
  for (const KzdDoubleFunction function : {kKzdDoubleBuild, kKzdDoubleWrite, kKzdDoubleClose}) {
    SCOPED_TRACE(testing::Message() << "writer function " << function << " throws");
    KzdDoubleReset();
    KzdDoubleThrowOnNextCall(function);
    EXPECT_EQ(call(function), 0);
    EXPECT_EQ(KzdDoubleCallCount(function), 1);
    EXPECT_EQ(call(function), 1);
    EXPECT_EQ(KzdDoubleCallCount(function), 2);
  }
}

TEST_F(PluginThroughDouble, WritePassesItsArgumentsAndTheVerdict) {
  const std::vector<std::uint8_t> frame = wirlo_test::RandomBytes(4 * 2 * 4, 5);
  for (const std::uint32_t value : {0U, 1U, 0x80000000U, 0xFFFFFFFFU}) {
    for (const bool verdict : {true, false}) {
      SCOPED_TRACE(testing::Message() << "value " << value << ", writer says " << verdict);
      KzdDoubleReset();
      KzdDoubleSetNextResult(kKzdDoubleWrite, verdict);
      EXPECT_EQ(Write(4, 2, frame.data(), value), verdict ? 1 : 0);
      const KzdDoubleWriteCall* call = OnlyWrite();
      ASSERT_NE(call, nullptr);
      EXPECT_EQ(call->name, name_);
      EXPECT_EQ(call->tag, value);
      EXPECT_EQ(call->reserved_pointer, nullptr);
      EXPECT_FALSE(call->reserved_flag);
      ExpectDistinctPlanes(*call);
    }
  }
}

void ExpectPlanesAsReference(const KzdDoubleWriteCall& call, const FieldPlanes& expected, std::size_t width) {
  const struct {
    KzdDoublePlane plane;
    const std::vector<std::uint8_t>& bytes;
    std::size_t line_bytes;
    const char* label;
  } planes[] = {
      {kKzdDoubleOddVideo, expected.odd_video, 2 * width, "odd video"},
      {kKzdDoubleEvenVideo, expected.even_video, 2 * width, "even video"},
      {kKzdDoubleEvenAlpha, expected.even_alpha, width, "even alpha"},
      {kKzdDoubleOddAlpha, expected.odd_alpha, width, "odd alpha"},
  };
  for (const auto& p : planes) {
    EXPECT_TRUE(SamePlane(p.bytes, call.plane_bytes[p.plane], call.plane_sizes[p.plane], p.line_bytes))
        << p.label;
  }
}

struct FrameSize {
  std::int32_t width;
  std::int32_t height;
};

void PrintTo(const FrameSize& size, std::ostream* out) { *out << size.width << " x " << size.height; }

class RandomFrames : public PluginThroughDouble, public testing::WithParamInterface<FrameSize> {};

// Random pixels make every line and every channel distinct, so a swapped
// field, line, plane or channel shows as a mismatch.
TEST_P(RandomFrames, PlanesMatchTheReferenceSplit) {
  const FrameSize size = GetParam();
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    KzdDoubleReset();
    const std::vector<std::uint8_t> frame =
        wirlo_test::RandomBytes(4 * std::size_t(size.width) * std::size_t(size.height), seed);
    EXPECT_EQ(Write(size.width, size.height, frame.data()), 1);
    const KzdDoubleWriteCall* call = OnlyWrite();
    ASSERT_NE(call, nullptr);
    ExpectPlanesAsReference(*call, wirlo_test::ReferenceFieldPlanes(size.width, size.height, frame.data()),
                            std::size_t(size.width));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RandomFrames,
                         testing::Values(FrameSize{2, 2}, FrameSize{1, 2}, FrameSize{1, 6}, FrameSize{3, 2},
                                         FrameSize{2, 8}, FrameSize{5, 4}, FrameSize{17, 10},
                                         FrameSize{64, 32}, FrameSize{720, 486}, FrameSize{1921, 4},
                                         FrameSize{4, 1080}),
                         [](const testing::TestParamInfo<FrameSize>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST_F(PluginThroughDouble, WritesTheWorkedTwoByTwoExample) {
  // Bottom line first in memory: white with alpha 20, then red with alpha 10.
  const std::vector<std::uint8_t> frame = {255, 255, 255, 20, 255, 255, 255, 20,
                                           0,   0,   255, 10, 0,   0,   255, 10};
  ASSERT_EQ(Write(2, 2, frame.data()), 1);
  const KzdDoubleWriteCall* call = OnlyWrite();
  ASSERT_NE(call, nullptr);
  FieldPlanes expected;
  expected.even_video = {90, 82, 240, 82};
  expected.odd_video = {128, 235, 128, 235};
  expected.even_alpha = {10, 10};
  expected.odd_alpha = {20, 20};
  ExpectPlanesAsReference(*call, expected, 2);
}

struct RefusedFrame {
  std::int32_t width;
  std::int32_t height;
  bool pixels;
  const char* why;
};

TEST_F(PluginThroughDouble, RefusesFramesItCannotHandleWithoutCallingTheWriter) {
  const RefusedFrame cases[] = {
      {-2, 2, true, "negative width"},
      {-1, 0, true, "negative width, empty"},
      {-2, -2, true, "negative width whose product is positive"},
      {kMinInt, -2, true, "product beyond 32 bits"},
      {2, -2, true, "negative height"},
      {65536, 32768, true, "2^31 pixels"},
      {65536, 65536, true, "2^32 pixels, 0 in 32-bit arithmetic"},
      {715827883, 0, true, "3 x width just above the limit"},
      {1431655766, 0, true, "3 x width is 2 in 32-bit arithmetic"},
      {2, 1, true, "odd height"},
      {2, 3, true, "odd height"},
      {1, 5, true, "odd height"},
      {2, 2, false, "no pixels"},
      {1, 2, false, "no pixels"},
  };
  const std::vector<std::uint8_t> frame(4 * 16);
  for (const RefusedFrame& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ": " << c.why);
    KzdDoubleReset();
    EXPECT_EQ(Write(c.width, c.height, c.pixels ? frame.data() : nullptr), 0);
    EXPECT_EQ(KzdDoubleCallCount(kKzdDoubleWrite), 0);
  }
}

// Nothing to convert, but still a frame: the writer gets it with empty
// planes. No pixels are passed, so any attempt to read one faults.
TEST_F(PluginThroughDouble, PassesEmptyFramesToTheWriter) {
  const FrameSize cases[] = {{0, 0}, {0, 2}, {0, 4},       {0, -1}, {0, -2}, {0, -3}, {0, kMinInt},
                             {0, 1}, {0, 3}, {0, kMaxInt}, {1, 0},  {2, 0},  {7, 0}};
  for (const FrameSize& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    KzdDoubleReset();
    EXPECT_EQ(Write(c.width, c.height, nullptr), 1);
    const KzdDoubleWriteCall* call = OnlyWrite();
    ASSERT_NE(call, nullptr);
    ExpectDistinctPlanes(*call);
  }
}

}  // namespace
