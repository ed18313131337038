// The order in which the frame writer calls a variant's rows and the writer
// library, with rows of the test's own that only record their calls: the
// streamed stores are weakly ordered, so the fence must come after the last
// streamed line and before the planes reach the writer, on any CPU.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame_fields.h"
#include "frame_writer.h"
#include "kzd_writer_double.h"
#include "row_kernels.h"

namespace {

enum class RowCall { kLine, kStreamingLine, kEndStreaming };

struct RecordedCall {
  RowCall call;
  int writes_before;  // how many times the writer had been called by then
};

std::vector<RecordedCall>& Calls() {
  static std::vector<RecordedCall> calls;
  return calls;
}

void Record(RowCall call) { Calls().push_back({call, KzdDoubleCallCount(kKzdDoubleWrite)}); }

void RecordLine(const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*, std::int32_t) {
  Record(RowCall::kLine);
}
void RecordStreamingLine(const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*, std::int32_t) {
  Record(RowCall::kStreamingLine);
}
void RecordEndStreaming() { Record(RowCall::kEndStreaming); }

const wirlo::RowKernels kRecordingRows = {wirlo::SplitRow_C, wirlo::ConvertRow422_C, RecordLine,
                                          RecordStreamingLine, RecordEndStreaming};

struct OrderCase {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  bool streams;
};

// 4096 x 1366 is the first even height at that width whose planes reach the
// streaming size; two lines fewer stay below it.
constexpr std::int32_t kWidth = 4096;
constexpr std::int32_t kFirstStreamingHeight =
    std::int32_t((wirlo::kStreamingPlaneBytes + 3 * kWidth - 1) / (3 * kWidth) + 1) & ~1;
constexpr OrderCase kOrderCases[] = {
    {"first size that streams", kWidth, kFirstStreamingHeight, true},
    {"just below it", kWidth, kFirstStreamingHeight - 2, false},
    {"small frame", 64, 4, false},
};

TEST(StreamingOrder, FenceFollowsTheLastStreamedLineAndPrecedesTheWriter) {
  static_assert(
      3 * std::size_t(kWidth) * std::size_t(kFirstStreamingHeight - 2) < wirlo::kStreamingPlaneBytes &&
          3 * std::size_t(kWidth) * std::size_t(kFirstStreamingHeight) >= wirlo::kStreamingPlaneBytes,
      "the cases no longer straddle the streaming size");
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << c.width << "x" << c.height);
    const std::vector<std::uint8_t> pixels(4 * std::size_t(c.width) * std::size_t(c.height));
    char name[] = "order.kzd";
    KzdDoubleReset();
    Calls().clear();
    EXPECT_EQ(wirlo::WriteFrame(kRecordingRows, name, 0, c.width, c.height, pixels.data()), 1);
    EXPECT_EQ(KzdDoubleCallCount(kKzdDoubleWrite), 1);

    std::size_t lines = 0;
    std::size_t streamed = 0;
    std::size_t fences = 0;
    for (std::size_t i = 0; i < Calls().size(); ++i) {
      const RecordedCall& call = Calls()[i];
      EXPECT_EQ(call.writes_before, 0) << "row call " << i << " after the writer";
      lines += call.call == RowCall::kLine;
      streamed += call.call == RowCall::kStreamingLine;
      fences += call.call == RowCall::kEndStreaming;
    }
    if (c.streams) {
      EXPECT_EQ(lines, 0u);
      EXPECT_GT(streamed, 0u);
      ASSERT_EQ(fences, 1u) << "the streamed stores are fenced once per frame";
      EXPECT_EQ(Calls().back().call, RowCall::kEndStreaming) << "a line streamed after the fence";
    } else {
      EXPECT_GT(lines, 0u);
      EXPECT_EQ(streamed, 0u);
      EXPECT_EQ(fences, 0u) << "a fence with nothing streamed";
    }
  }
}

}  // namespace
