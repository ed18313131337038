#include "reference_converter.h"

namespace wirlo_test {
namespace {

// The converter's constants are single-precision values, hence dyadic
// rationals. The smallest step among the luma terms is 2^-27 (0.098 lies in
// [2^-4, 2^-3), a 24-bit mantissa); the chroma terms carry the pair's factor
// of one half, which brings 0.071 down to a step of 2^-28. Scaled by those
// powers every constant is an integer, and so is every sum below.
constexpr int kLumaShift = 27;
constexpr int kChromaShift = 28;

constexpr double PowerOfTwo(int shift) { return static_cast<double>(std::int64_t{1} << shift); }

constexpr std::int64_t Scaled(double value, int shift) {
  return static_cast<std::int64_t>(value * PowerOfTwo(shift));
}

// Scaling by a power of two is exact in double, so this holds exactly when
// the scaled constant has no fractional part left to truncate.
constexpr bool ScalesToInteger(double value, int shift) {
  return static_cast<double>(Scaled(value, shift)) == value * PowerOfTwo(shift);
}

constexpr double kHalf = 0.5F;

constexpr double kLumaBlue = 0.098F;
constexpr double kLumaGreen = 0.504F;
constexpr double kLumaRed = 0.257F;
constexpr double kLumaOffset = 16.5F;
constexpr double kCbBlue = kHalf * 0.439F;
constexpr double kCbGreen = kHalf * -0.291F;
constexpr double kCbRed = kHalf * -0.148F;
constexpr double kCrRed = kHalf * 0.439F;
constexpr double kCrGreen = kHalf * -0.368F;
constexpr double kCrBlue = kHalf * -0.071F;
constexpr double kChromaOffset = 128.5F;

static_assert(ScalesToInteger(kLumaBlue, kLumaShift) && ScalesToInteger(kLumaGreen, kLumaShift) &&
                  ScalesToInteger(kLumaRed, kLumaShift) && ScalesToInteger(kLumaOffset, kLumaShift),
              "a luma constant is not a multiple of 2^-27");
static_assert(ScalesToInteger(kCbBlue, kChromaShift) && ScalesToInteger(kCbGreen, kChromaShift) &&
                  ScalesToInteger(kCbRed, kChromaShift) && ScalesToInteger(kCrRed, kChromaShift) &&
                  ScalesToInteger(kCrGreen, kChromaShift) && ScalesToInteger(kCrBlue, kChromaShift) &&
                  ScalesToInteger(kChromaOffset, kChromaShift),
              "a chroma constant is not a multiple of 2^-28");
// The shifts are the smallest that work: halving them leaves a fraction.
static_assert(!ScalesToInteger(kLumaBlue, kLumaShift - 1) && !ScalesToInteger(kCrBlue, kChromaShift - 1),
              "a coarser scale would do; the comment above is wrong");

constexpr std::int64_t kLowerBound = 16;
constexpr std::int64_t kLumaUpperBound = 235;
constexpr std::int64_t kChromaUpperBound = 240;

// Clamping to integer bounds and taking the floor commute, so the clamp is
// applied in the scaled domain and the shift is then an exact floor.
std::uint8_t ClampedFloor(std::int64_t scaled, int shift, std::int64_t upper) {
  const std::int64_t low = kLowerBound << shift;
  const std::int64_t high = upper << shift;
  const std::int64_t clamped = scaled < low ? low : (scaled > high ? high : scaled);
  return static_cast<std::uint8_t>(clamped >> shift);
}

std::uint8_t Luma(std::int64_t blue, std::int64_t green, std::int64_t red) {
  const std::int64_t scaled = Scaled(kLumaBlue, kLumaShift) * blue + Scaled(kLumaGreen, kLumaShift) * green +
                              Scaled(kLumaRed, kLumaShift) * red + Scaled(kLumaOffset, kLumaShift);
  return ClampedFloor(scaled, kLumaShift, kLumaUpperBound);
}

}  // namespace

void ReferenceConvertLine422Exact(std::uint8_t* dst, const std::uint8_t* src, std::int32_t width) {
  for (std::int32_t x = 0; x + 1 < width; x += 2, src += 6, dst += 4) {
    const std::int64_t blue_sum = std::int64_t{src[0]} + src[3];
    const std::int64_t green_sum = std::int64_t{src[1]} + src[4];
    const std::int64_t red_sum = std::int64_t{src[2]} + src[5];
    const std::int64_t cb = Scaled(kCbBlue, kChromaShift) * blue_sum +
                            Scaled(kCbGreen, kChromaShift) * green_sum +
                            Scaled(kCbRed, kChromaShift) * red_sum + Scaled(kChromaOffset, kChromaShift);
    const std::int64_t cr = Scaled(kCrBlue, kChromaShift) * blue_sum +
                            Scaled(kCrGreen, kChromaShift) * green_sum +
                            Scaled(kCrRed, kChromaShift) * red_sum + Scaled(kChromaOffset, kChromaShift);
    dst[0] = ClampedFloor(cb, kChromaShift, kChromaUpperBound);
    dst[1] = Luma(src[0], src[1], src[2]);
    dst[2] = ClampedFloor(cr, kChromaShift, kChromaUpperBound);
    dst[3] = Luma(src[3], src[4], src[5]);
  }
}

}  // namespace wirlo_test
