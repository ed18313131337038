// What kzd export should give for the frames kzd write was fed, built from
// the test support's frame-to-fields reference rather than from the tool.
#ifndef WIRLO_TESTS_TOOL_EXPECTED_FRAMES_H
#define WIRLO_TESTS_TOOL_EXPECTED_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "kzd_run.h"

namespace kzd_test {

// Frame `frame` of the generated pattern, top-down BGRA.
Bytes PatternFrame(std::uint64_t frame, std::int32_t width, std::int32_t height);

// A top-down BGRA frame's woven UYVY: the fields the plug-in should store,
// interleaved again, each line padded to whole pixel pairs (a neutral Cr and
// a black Y after an odd width's filler).
Bytes ExpectedUyvy(std::int32_t width, std::int32_t height, const Bytes& top_down_bgra);

// ExpectedUyvy of frames 0 to count-1 of the generated pattern, one after
// the other.
Bytes ExpectedPatternUyvy(std::int32_t width, std::int32_t height, std::size_t count);

// The y4m export of frames whose woven UYVY (as above) is `uyvy`, one after
// the other.
Bytes ExpectedY4m(std::int32_t width, std::int32_t height, const Bytes& uyvy);

}  // namespace kzd_test

#endif  // WIRLO_TESTS_TOOL_EXPECTED_FRAMES_H
