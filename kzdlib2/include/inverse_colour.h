// UYVY back to RGB: the inverse BT.601 studio-range transform, the one that
// both kzd's PNG export and the C read API's BGRA frames use, so that the
// two give the same colours to the byte.
#ifndef KZDLIB2_INVERSE_COLOUR_H
#define KZDLIB2_INVERSE_COLOUR_H

#include <cstdint>

namespace kzd {

// Cb and Cr are the neutral 128 where a line has none: the odd width's
// filler pixel stores a Cb but no Cr. Its Y is black.
inline constexpr std::uint8_t kNeutralChroma = 128;
inline constexpr std::uint8_t kBlackLuma = 16;

// Converts one UYVY line of `width` pixels (2 x width bytes; with an odd
// width the last pixel has a Cb but no Cr, taken as neutral) to 4 bytes a
// pixel, red first (RGBA) or blue first (BGRA). Every pixel takes the
// chroma of its pair; alpha comes from `alpha` (width bytes) or is 255 when
// it is null.
void UyvyLineToRgba(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                    std::uint8_t* rgba);
void UyvyLineToBgra(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                    std::uint8_t* bgra);

}  // namespace kzd

#endif  // KZDLIB2_INVERSE_COLOUR_H
