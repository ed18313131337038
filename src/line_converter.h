// One picture line of packed blue-green-red pixels to one UYVY 4:2:2 line,
// BT.601 studio range. Internal to the plug-in.
#ifndef WIRLOKZD_LINE_CONVERTER_H
#define WIRLOKZD_LINE_CONVERTER_H

#include <cstdint>

namespace wirlo {

// The conversion's constants. Each is the single-precision value nearest its
// decimal, widened to double: 0.257 takes part as 0.25699999928474426. With
// 8-bit samples every product and sum ConvertLine422 forms is then exact in
// double, so the bytes depend only on these values, not on the order of the
// additions; the faster row converters rely on that to reproduce them.
namespace studio_range {
inline constexpr double kLumaRed = 0.257F;
inline constexpr double kLumaGreen = 0.504F;
inline constexpr double kLumaBlue = 0.098F;
inline constexpr double kLumaOffset = 16.5F;  // 16 plus one half, for rounding
inline constexpr double kCbRed = -0.148F;
inline constexpr double kCbGreen = -0.291F;
inline constexpr double kCbBlueCrRed = 0.439F;
inline constexpr double kCrGreen = -0.368F;
inline constexpr double kCrBlue = -0.071F;
inline constexpr double kPairFactor = 0.5F;
inline constexpr double kChromaOffset = 128.5F;  // 128 plus one half
inline constexpr double kLowerBound = 16.0F;
inline constexpr double kLumaUpperBound = 235.0F;
inline constexpr double kChromaUpperBound = 240.0F;
}  // namespace studio_range

// The definition of the arithmetic: double precision on the constants above,
// truncation after offsets that carry an extra one half.
// Converts whole pixel pairs only: reads (width & ~1) x 3 bytes from src and
// writes (width & ~1) x 2 bytes to dst; a width below 2 touches nothing.
void ConvertLine422(std::uint8_t* dst, const std::uint8_t* src, std::int32_t width);

}  // namespace wirlo

#endif  // WIRLOKZD_LINE_CONVERTER_H
