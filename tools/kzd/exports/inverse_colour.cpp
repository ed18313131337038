#include "exports/inverse_colour.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "exports/woven_frame.h"

namespace kzd_tool {
namespace {

std::uint8_t Clamped(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

void PutRgb(std::uint8_t* rgba, double y, double cb, double cr) {
  const double luma = 1.164 * (y - 16);
  rgba[0] = Clamped(luma + 1.596 * (cr - 128));
  rgba[1] = Clamped(luma - 0.813 * (cr - 128) - 0.391 * (cb - 128));
  rgba[2] = Clamped(luma + 2.018 * (cb - 128));
}

}  // namespace

void UyvyLineToRgba(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                    std::uint8_t* rgba) {
  for (std::int32_t x = 0; x < width; ++x, rgba += 4) {
    const std::size_t pair = 4 * std::size_t(x / 2);
    const bool has_cr = pair + 2 < 2 * std::size_t(width);
    PutRgb(rgba, uyvy[2 * std::size_t(x) + 1], uyvy[pair], has_cr ? uyvy[pair + 2] : kNeutralChroma);
    rgba[3] = alpha != nullptr ? alpha[x] : 255;
  }
}

}  // namespace kzd_tool
