// Lines of packed blue-green-red pixels that together hold every input a
// converter can see: every colour, for luma, which depends on one pixel,
// and every triple of a pair's sums, for chroma, which depends on those
// alone. Each is one line per red value or red sum, to keep lines short.
#ifndef WIRLO_TESTS_EXHAUSTIVE_LINES_H
#define WIRLO_TESTS_EXHAUSTIVE_LINES_H

#include <cstdint>
#include <vector>

namespace wirlo_test {

inline constexpr int kRedValues = 256;
inline constexpr std::int32_t kEveryColourWidth = 256 * 256;
// Pixels in a line of every (blue sum, green sum), each sum 0..510.
inline constexpr int kPairSums = 511;
inline constexpr std::int32_t kEveryPairSumWidth = 2 * kPairSums * kPairSums;

// Every (blue, green) with this red; `bgr` is resized to the line.
void FillEveryColourLine(std::vector<std::uint8_t>& bgr, int red);

// Every pair with these sums for blue and green, and `red_sum` for red.
void FillEveryPairSumLine(std::vector<std::uint8_t>& bgr, int red_sum);

}  // namespace wirlo_test

#endif  // WIRLO_TESTS_EXHAUSTIVE_LINES_H
