#include "inputs/pattern.h"

#include <algorithm>
#include <array>

namespace kzd_tool {
namespace {

struct Bgr {
  std::uint8_t blue, green, red;
};

// 75% bars, left to right: white, yellow, cyan, green, magenta, red, blue.
constexpr std::uint8_t kBar = 191;
constexpr std::array<Bgr, 7> kBars = {{{kBar, kBar, kBar},
                                       {0, kBar, kBar},
                                       {kBar, kBar, 0},
                                       {0, kBar, 0},
                                       {kBar, 0, kBar},
                                       {0, 0, kBar},
                                       {kBar, 0, 0}}};

void Put(std::uint8_t* pixel, Bgr colour, std::uint8_t alpha) {
  pixel[0] = colour.blue;
  pixel[1] = colour.green;
  pixel[2] = colour.red;
  pixel[3] = alpha;
}

// The value of position x on a 0..255 ramp across the width.
std::uint8_t Ramp(std::int64_t x, std::int32_t width) {
  return static_cast<std::uint8_t>(width > 1 ? x * 255 / (width - 1) : 255);
}

}  // namespace

void DrawPatternLine(std::uint64_t frame, std::int32_t width, std::int32_t height, std::int32_t y,
                     std::uint8_t* bgra) {
  const std::int64_t bars_end = std::int64_t{height} * 2 / 3;
  if (y >= bars_end) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint8_t level = Ramp(x, width);
      Put(bgra + 4 * std::size_t(x), {level, level, level}, level);
    }
    return;
  }
  for (std::int32_t x = 0; x < width; ++x) {
    Put(bgra + 4 * std::size_t(x), kBars[std::size_t(std::int64_t{x} * 7 / width)], 255);
  }

  // The box moves one step per field time: two per frame, the odd field's
  // one step later than the even field's.
  const std::int64_t side = std::min<std::int64_t>(std::max<std::int64_t>(height / 8, 2), width);
  const std::int64_t top = std::max<std::int64_t>(0, bars_end / 2 - side / 2);
  if (y < top || y >= top + side) {
    return;
  }
  const std::uint64_t field_time = 2 * frame + std::uint64_t(y % 2);
  const std::uint64_t step = std::uint64_t(std::max(1, width / 96));
  const std::uint64_t travel = std::uint64_t(width - side + 1);
  const std::int64_t left = std::int64_t(field_time * step % travel);
  for (std::int64_t x = left; x < left + side; ++x) {
    Put(bgra + 4 * std::size_t(x), {255, 255, 255}, 255);
  }
}

}  // namespace kzd_tool
