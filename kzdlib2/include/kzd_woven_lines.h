// A frame's two fields woven back together: picture line y is line y/2 of
// the even field when y is even, of the odd field when y is odd. The C read
// API and kzd's exports both weave and pad lines here, so that the two give
// the same bytes. Part of the static reader's interface for the tools in
// this tree; not installed (it is C++ on kzd::Planes).
#ifndef KZDLIB2_KZD_WOVEN_LINES_H
#define KZDLIB2_KZD_WOVEN_LINES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "inverse_colour.h"  // kNeutralChroma, kBlackLuma
#include "kzd_reader.h"

namespace kzd {

// Picture line y of a frame whose fields are `even` and `odd`, each line
// `line_bytes` long.
inline const std::uint8_t* WovenLine(const std::vector<std::uint8_t>& even,
                                     const std::vector<std::uint8_t>& odd, std::size_t y,
                                     std::size_t line_bytes) {
  return (y % 2 == 0 ? even : odd).data() + (y / 2) * line_bytes;
}

// Bytes of a woven UYVY line of `width` pixels: whole pixel pairs, as
// ffmpeg's uyvy422 expects.
template <typename Size>
constexpr Size UyvyLineBytes(Size width) {
  return 4 * ((width + 1) / 2);
}

// Picture line y of `planes` as woven UYVY, UyvyLineBytes(width) bytes into
// `out`. An odd width's filler pixel has a Cb and a Y; its Cr and the
// missing pixel complete the pair.
inline void WovenUyvyLine(const Planes& planes, std::size_t width, std::size_t y, std::uint8_t* out) {
  const std::size_t stored = 2 * width;
  std::memcpy(out, WovenLine(planes.even_video, planes.odd_video, y, stored), stored);
  if (width % 2 != 0) {
    out[stored] = kNeutralChroma;
    out[stored + 1] = kBlackLuma;
  }
}

}  // namespace kzd

#endif  // KZDLIB2_KZD_WOVEN_LINES_H
