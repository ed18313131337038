// Each row variant driven through the whole frame writer, judged by the four
// planes that reach the recording writer double, against the frame writer
// with the reference rows (the plain split and ConvertLine422).
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "frame_fields.h"
#include "frame_writer.h"
#include "kzd_writer_double.h"
#include "plane_comparison.h"
#include "random_bytes.h"
#include "row_kernels.h"
#include "variant_test.h"

namespace {

using wirlo::RowKernels;
using wirlo::RowVariant;

struct Frame {
  std::int32_t width;
  std::int32_t height;
  std::size_t misalignment;  // of the host's pixel pointer
};

// Odd widths, widths around the vector steps, a single pair, empty frames and
// one full standard-definition frame.
constexpr Frame kFrames[] = {{1, 2, 0},    {2, 2, 1},  {3, 4, 2},   {7, 2, 3},    {15, 4, 0},  {16, 4, 1},
                             {17, 6, 2},   {31, 2, 3}, {33, 10, 5}, {64, 2, 7},   {65, 4, 13}, {719, 8, 1},
                             {1921, 2, 3}, {0, 4, 0},  {8, 0, 0},   {720, 486, 1}};

// The frames above, and one whose planes are just large enough for the
// frame writer to take a variant's streaming line.
std::vector<Frame> TestFrames() {
  constexpr std::int32_t kWidth = 4096;
  const auto lines = std::int32_t((wirlo::kStreamingPlaneBytes + 3 * kWidth - 1) / (3 * kWidth));
  std::vector<Frame> frames(std::begin(kFrames), std::end(kFrames));
  frames.push_back({kWidth, lines + lines % 2, 0});
  return frames;
}

struct Written {
  int verdict = -1;
  int writes = 0;
  std::array<std::vector<std::uint8_t>, kKzdDoublePlaneCount> planes;
};

Written WriteThroughDouble(const RowKernels& rows, const Frame& frame, const std::uint8_t* pixels) {
  char name[] = "variant.kzd";
  KzdDoubleReset();
  KzdDoubleSetFrameSize(frame.width, frame.height);
  Written written;
  written.verdict = wirlo::WriteFrame(rows, name, 3, frame.width, frame.height, pixels);
  written.writes = KzdDoubleCallCount(kKzdDoubleWrite);
  if (written.writes == 1) {
    const KzdDoubleWriteCall& call = *KzdDoubleWriteCallAt(0);
    for (int plane = 0; plane < kKzdDoublePlaneCount; ++plane) {
      written.planes[plane].assign(call.plane_bytes[plane],
                                   call.plane_bytes[plane] + call.plane_sizes[plane]);
    }
  }
  return written;
}

using FrameVariantTest = wirlo_test::RowVariantParam;

TEST_P(FrameVariantTest, WritesTheReferencePlanes) {
  constexpr const char* kPlaneNames[] = {"odd video", "even video", "even alpha", "odd alpha"};
  for (const Frame& frame : TestFrames()) {
    const std::uint32_t seed = 31u * std::uint32_t(frame.width) + std::uint32_t(frame.height);
    SCOPED_TRACE(testing::Message() << Variant().name << ", " << frame.width << "x" << frame.height
                                    << ", seed " << seed << ", pixels misaligned by " << frame.misalignment);
    const std::size_t size = 4 * std::size_t(frame.width) * std::size_t(frame.height);
    const std::vector<std::uint8_t> bytes = wirlo_test::RandomBytes(frame.misalignment + size, seed);
    const std::uint8_t* pixels = bytes.data() + frame.misalignment;

    const Written expected = WriteThroughDouble(wirlo::kReferenceRows, frame, pixels);
    const Written actual = WriteThroughDouble(Variant().rows, frame, pixels);
    ASSERT_EQ(expected.writes, 1);
    ASSERT_EQ(actual.writes, 1);
    EXPECT_EQ(actual.verdict, 1);
    // Streamed stores need whole cache lines.
    for (const void* plane : KzdDoubleWriteCallAt(0)->planes) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plane) % 64, 0u) << "a plane off a cache line";
    }
    for (int plane = 0; plane < kKzdDoublePlaneCount; ++plane) {
      const bool video = plane == kKzdDoubleOddVideo || plane == kKzdDoubleEvenVideo;
      const std::size_t line_bytes = (video ? 2 : 1) * std::size_t(frame.width);
      EXPECT_TRUE(wirlo_test::SamePlane(expected.planes[plane], actual.planes[plane].data(),
                                        actual.planes[plane].size(), line_bytes))
          << kPlaneNames[plane];
    }
  }
}

WIRLO_INSTANTIATE_FOR_ROW_VARIANTS(FrameVariantTest);

// VTWrite runs the first variant in the table that this CPU can run; the
// table ends with one that runs anywhere.
TEST(FastestRows, IsTheFirstVariantThisCpuRuns) {
  const RowVariant* first = wirlo::kRowVariants;
  const RowVariant* const end = wirlo::kRowVariants + wirlo::kRowVariantCount;
  while (first != end && !first->runs_here()) {
    ++first;
  }
  ASSERT_NE(first, end);
  EXPECT_EQ(&wirlo::FastestRows(), &first->rows) << "expected the " << first->name << " rows";
  EXPECT_TRUE(end[-1].runs_here()) << end[-1].name;
}

}  // namespace
