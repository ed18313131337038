#include "exhaustive_lines.h"

#include <algorithm>
#include <cstddef>

namespace wirlo_test {

void FillEveryColourLine(std::vector<std::uint8_t>& bgr, int red) {
  bgr.resize(3 * std::size_t(kEveryColourWidth));
  for (std::size_t i = 0; i < std::size_t(kEveryColourWidth); ++i) {
    bgr[3 * i] = static_cast<std::uint8_t>(i);
    bgr[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
    bgr[3 * i + 2] = static_cast<std::uint8_t>(red);
  }
}

void FillEveryPairSumLine(std::vector<std::uint8_t>& bgr, int red_sum) {
  bgr.resize(3 * std::size_t(kEveryPairSumWidth));
  const auto split = [](std::uint8_t* pair, int channel, int sum) {
    pair[channel] = static_cast<std::uint8_t>(std::min(sum, 255));
    pair[channel + 3] = static_cast<std::uint8_t>(sum - pair[channel]);
  };
  std::uint8_t* pair = bgr.data();
  for (int green_sum = 0; green_sum < kPairSums; ++green_sum) {
    for (int blue_sum = 0; blue_sum < kPairSums; ++blue_sum, pair += 6) {
      split(pair, 0, blue_sum);
      split(pair, 1, green_sum);
      split(pair, 2, red_sum);
    }
  }
}

}  // namespace wirlo_test
