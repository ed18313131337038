// The generated test picture `kzd write` uses when given no input, kept in a
// library of its own so that tests can draw the very frames the tool wrote.
#ifndef KZD_TOOL_PATTERN_H
#define KZD_TOOL_PATTERN_H

#include <cstdint>

namespace kzd_tool {

// Draws picture line y (0 = top) of frame `frame` of a width x height
// picture into `bgra`: width pixels of blue, green, red, alpha. The top two
// thirds are colour bars, the rest a grey ramp whose alpha rises from 0 on
// the left to 255 on the right. A white box moves across the bars by one
// step per field: the odd lines show it one step further than the even lines
// of the same frame, as an interlaced camera would.
void DrawPatternLine(std::uint64_t frame, std::int32_t width, std::int32_t height, std::int32_t y,
                     std::uint8_t* bgra);

}  // namespace kzd_tool

#endif  // KZD_TOOL_PATTERN_H
