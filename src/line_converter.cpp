#include "line_converter.h"

namespace wirlo {
namespace {

using namespace studio_range;  // NOLINT(google-build-using-namespace): the formula reads as written

// Clamped values are at least 16, so truncation is the floor and, with the
// extra one half in the offsets, rounds to nearest with halves upward.
std::uint8_t ClampToByte(double value, double upper) {
  if (value < kLowerBound) {
    value = kLowerBound;
  } else if (value > upper) {
    value = upper;
  }
  return static_cast<std::uint8_t>(static_cast<int>(value));
}

}  // namespace

void ConvertLine422(std::uint8_t* dst, const std::uint8_t* src, std::int32_t width) {
  if (width < 2) {
    return;
  }
  const std::int32_t pairs = width / 2;
  for (std::int32_t k = 0; k < pairs; ++k, src += 6, dst += 4) {
    const double b0 = src[0];
    const double g0 = src[1];
    const double r0 = src[2];
    const double b1 = src[3];
    const double g1 = src[4];
    const double r1 = src[5];

    const double y0 = ((kLumaBlue * b0 + kLumaOffset) + kLumaGreen * g0) + kLumaRed * r0;
    const double y1 = ((kLumaBlue * b1 + kLumaOffset) + kLumaGreen * g1) + kLumaRed * r1;

    // Chroma is the mean of the pair: sums of both pixels, halved.
    const double bs = b0 + b1;
    const double gs = g0 + g1;
    const double rs = r0 + r1;
    const double cb = kPairFactor * ((kCbBlueCrRed * bs + kCbGreen * gs) + kCbRed * rs) + kChromaOffset;
    const double cr = kPairFactor * (kCbBlueCrRed * rs + (kCrBlue * bs + kCrGreen * gs)) + kChromaOffset;

    dst[0] = ClampToByte(cb, kChromaUpperBound);
    dst[1] = ClampToByte(y0, kLumaUpperBound);
    dst[2] = ClampToByte(cr, kChromaUpperBound);
    dst[3] = ClampToByte(y1, kLumaUpperBound);
  }
}

}  // namespace wirlo
