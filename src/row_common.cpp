// The plain C row functions.
#include "row_fixed_point.h"
#include "row_kernels.h"

namespace wirlo {
namespace {

namespace fp = fixed_point;

std::int32_t Clamped(std::int32_t value, std::int32_t upper) {
  return value < fp::kLowerBound ? fp::kLowerBound : (value > upper ? upper : value);
}

// The floor of the scaled sum of three weighted samples plus an offset; see
// row_fixed_point.h. The total is positive, so the shift is a floor.
template <int kShift>
std::uint8_t Weighed(fp::Coefficient k0, std::int32_t s0, fp::Coefficient k1, std::int32_t s1,
                     fp::Coefficient k2, std::int32_t s2, std::int32_t offset_high, std::int32_t upper) {
  const std::int32_t high = k0.high * s0 + k1.high * s1 + k2.high * s2;
  const std::int32_t low = k0.low * s0 + k1.low * s1 + k2.low * s2;
  return static_cast<std::uint8_t>(Clamped((high + offset_high + (low >> fp::kLowBits)) >> kShift, upper));
}

std::uint8_t Luma(const std::uint8_t* bgr) {
  return Weighed<fp::kLumaShift>(fp::kLumaBlue, bgr[0], fp::kLumaGreen, bgr[1], fp::kLumaRed, bgr[2],
                                 fp::kLumaOffsetHigh, fp::kLumaUpperBound);
}

// Whole pairs of pixels `kPixelBytes` apart, blue, green and red first.
template <int kPixelBytes>
void ConvertPairs(std::uint8_t* dst, const std::uint8_t* pixels, std::int32_t width) {
  const std::uint8_t* second = pixels + kPixelBytes;
  for (std::int32_t x = 0; x + 1 < width;
       x += 2, pixels += 2 * kPixelBytes, second += 2 * kPixelBytes, dst += 4) {
    const std::int32_t blue_sum = pixels[0] + second[0];
    const std::int32_t green_sum = pixels[1] + second[1];
    const std::int32_t red_sum = pixels[2] + second[2];
    dst[0] = Weighed<fp::kChromaShift>(fp::kCbBlue, blue_sum, fp::kCbGreen, green_sum, fp::kCbRed, red_sum,
                                       fp::kChromaOffsetHigh, fp::kChromaUpperBound);
    dst[1] = Luma(pixels);
    dst[2] = Weighed<fp::kChromaShift>(fp::kCrBlue, blue_sum, fp::kCrGreen, green_sum, fp::kCrRed, red_sum,
                                       fp::kChromaOffsetHigh, fp::kChromaUpperBound);
    dst[3] = Luma(second);
  }
}

}  // namespace

void SplitRow_C(const std::uint8_t* bgra, std::uint8_t* bgr, std::uint8_t* alpha, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x, bgra += 4, bgr += 3) {
    bgr[0] = bgra[0];
    bgr[1] = bgra[1];
    bgr[2] = bgra[2];
    alpha[x] = bgra[3];
  }
}

void ConvertRow422_C(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width) {
  ConvertPairs<3>(dst, bgr, width);
}

void FieldLine_C(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha,
                 std::uint8_t* /*scratch*/, std::int32_t width) {
  ConvertPairs<4>(video, bgra, width);
  for (std::int32_t x = 0; x < width; ++x) {
    alpha[x] = bgra[4 * x + 3];
  }
}

}  // namespace wirlo
