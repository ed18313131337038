// The inverse colour transform on vectors of pixels, for the SSSE3 and AVX2
// rows; `V` wraps one instruction set's vectors (each 128-bit lane holds
// four pixels). Included only by the file compiled for that set.
//
// The plain rows compute in double and round halves away from zero. A
// colour's exact value is (1164 (Y - 16) + k Cr + l Cb) / 1000 for integer
// weights, so it is a whole number of thousandths, and after adding one
// half it lies at least 0.001 from an integer unless it is a half exactly.
// Float sums here (fused or not, as `V` has them) stay within 0.0005 of the
// exact value (shown on every Y,
// Cb and Cr by the tests), so truncating the value plus and minus 0.0005
// gives the same level, the plain rows' one, except at an exact half, where
// the two differ; which way the plain rows round a half depends on the
// errors of their doubles, so those few pixel pairs are left to them.
#ifndef KZDLIB2_INVERSE_COLOUR_SIMD_H
#define KZDLIB2_INVERSE_COLOUR_SIMD_H

#include <cstddef>
#include <cstdint>

#include "inverse_colour_rows.h"

namespace kzd {
namespace inverse_colour_simd {

constexpr std::int8_t kNone = -128;  // a shuffle index that gives a zero byte

// `kRedFirst`: RGBA, else BGRA. `plain` converts what the vectors do not:
// the line's tail and the pixel pairs that hold an exact half.
template <typename V, bool kRedFirst>
void UyvyLine(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width, std::uint8_t* out,
              UyvyLineFn plain) {
  using I = typename V::Int;
  using F = typename V::Float;
  constexpr std::size_t kStep = V::kPixels;
  // Per lane, from its four pixels' eight UYVY bytes: each pixel's Y, and
  // its pair's Cb and Cr, as 32-bit integers.
  const I luma_bytes = V::Mask(
      {1, kNone, kNone, kNone, 3, kNone, kNone, kNone, 5, kNone, kNone, kNone, 7, kNone, kNone, kNone});
  const I cb_bytes = V::Mask(
      {0, kNone, kNone, kNone, 0, kNone, kNone, kNone, 4, kNone, kNone, kNone, 4, kNone, kNone, kNone});
  const I cr_bytes = V::Mask(
      {2, kNone, kNone, kNone, 2, kNone, kNone, kNone, 6, kNone, kNone, kNone, 6, kNone, kNone, kNone});
  // Four planes of four bytes (first, green, third, alpha) into pixels.
  const I interleave = V::Mask({0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15});
  const F luma_weight = V::Set(1.164f);
  const F red_cr = V::Set(1.596f);
  const F green_cr = V::Set(-0.813f);
  const F green_cb = V::Set(-0.391f);
  const F blue_cb = V::Set(2.018f);
  // The offsets of Y - 16 and C - 128, the half that rounds, and the margin
  // either side.
  constexpr float kRedOffset = 0.5f - 1.164f * 16 - 1.596f * 128;
  constexpr float kGreenOffset = 0.5f - 1.164f * 16 + 0.813f * 128 + 0.391f * 128;
  constexpr float kBlueOffset = 0.5f - 1.164f * 16 - 2.018f * 128;
  constexpr float kMargin = 0.0005f;
  const F first_above = V::Set((kRedFirst ? kRedOffset : kBlueOffset) + kMargin);
  const F first_below = V::Set((kRedFirst ? kRedOffset : kBlueOffset) - kMargin);
  const F green_above = V::Set(kGreenOffset + kMargin);
  const F green_below = V::Set(kGreenOffset - kMargin);
  const F third_above = V::Set((kRedFirst ? kBlueOffset : kRedOffset) + kMargin);
  const F third_below = V::Set((kRedFirst ? kBlueOffset : kRedOffset) - kMargin);
  const I opaque = V::Set32(255);

  const std::size_t pixels = std::size_t(width);
  std::size_t x = 0;
  for (; x + kStep <= pixels; x += kStep) {
    const I in = V::LoadUyvy(uyvy + 2 * x);
    const F y = V::Mul(V::ToFloat(V::Shuffle(in, luma_bytes)), luma_weight);
    const F cb = V::ToFloat(V::Shuffle(in, cb_bytes));
    const F cr = V::ToFloat(V::Shuffle(in, cr_bytes));
    const F red = V::MulAdd(cr, red_cr, y);
    const F green = V::MulAdd(cb, green_cb, V::MulAdd(cr, green_cr, y));
    const F blue = V::MulAdd(cb, blue_cb, y);
    const F first = kRedFirst ? red : blue;
    const F third = kRedFirst ? blue : red;
    const I a = alpha != nullptr ? V::LoadAlpha(alpha + x) : opaque;
    // Saturating packs clamp the levels to 0-255.
    const I above = V::PackBytes(V::Trunc(V::Add(first, first_above)), V::Trunc(V::Add(green, green_above)),
                                 V::Trunc(V::Add(third, third_above)), a);
    const I below = V::PackBytes(V::Trunc(V::Add(first, first_below)), V::Trunc(V::Add(green, green_below)),
                                 V::Trunc(V::Add(third, third_below)), a);
    const I levels = V::Shuffle(above, interleave);
    V::Store(out + 4 * x, levels);
    // Each pixel pair that holds an exact half again, from the plain rows.
    unsigned halves = V::DifferentPixels(levels, V::Shuffle(below, interleave));
    while (halves != 0) {
      const std::size_t pair = std::size_t(__builtin_ctz(halves)) / 2;
      const std::size_t first_pixel = x + 2 * pair;
      plain(uyvy + 2 * first_pixel, alpha != nullptr ? alpha + first_pixel : nullptr, 2,
            out + 4 * first_pixel);
      halves &= ~(3u << (2 * pair));
    }
  }
  if (x < pixels) {
    plain(uyvy + 2 * x, alpha != nullptr ? alpha + x : nullptr, std::int32_t(pixels - x), out + 4 * x);
  }
}

}  // namespace inverse_colour_simd
}  // namespace kzd

#endif  // KZDLIB2_INVERSE_COLOUR_SIMD_H
