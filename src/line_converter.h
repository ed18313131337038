// One picture line of packed blue-green-red pixels to one UYVY 4:2:2 line,
// BT.601 studio range. Internal to the plug-in.
#ifndef WIRLOKZD_LINE_CONVERTER_H
#define WIRLOKZD_LINE_CONVERTER_H

#include <cstdint>

namespace wirlo {

// The definition of the arithmetic: double precision on single-precision
// constants, truncation after offsets that carry an extra one half.
// Converts whole pixel pairs only: reads (width & ~1) x 3 bytes from src and
// writes (width & ~1) x 2 bytes to dst; a width below 2 touches nothing.
void ConvertLine422(std::uint8_t* dst, const std::uint8_t* src, std::int32_t width);

}  // namespace wirlo

#endif  // WIRLOKZD_LINE_CONVERTER_H
