// UYVY back to RGB: the inverse BT.601 studio-range transform.
#ifndef KZD_TOOL_INVERSE_COLOUR_H
#define KZD_TOOL_INVERSE_COLOUR_H

#include <cstdint>

namespace kzd_tool {

// Converts one UYVY line of `width` pixels (2 x width bytes; with an odd
// width the last pixel has a Cb but no Cr, taken as neutral) to RGBA.
// Every pixel takes the chroma of its pair; alpha comes from `alpha`
// (width bytes) or is 255 when it is null.
void UyvyLineToRgba(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                    std::uint8_t* rgba);

}  // namespace kzd_tool

#endif  // KZD_TOOL_INVERSE_COLOUR_H
