// A frame's two fields woven back together: picture line y is line y/2 of
// the even field when y is even, of the odd field when y is odd.
#ifndef KZD_TOOL_WOVEN_FRAME_H
#define KZD_TOOL_WOVEN_FRAME_H

#include <cstddef>
#include <cstdint>

#include "inverse_colour.h"  // the filler pixel's values, kzd::kNeutralChroma and kBlackLuma
#include "kzd_reader.h"

namespace kzd_tool {

class WovenFrame {
 public:
  WovenFrame(const kzd::FileInfo& info, const kzd::Planes& planes) : info_(info), planes_(planes) {}

  std::int32_t width() const { return info_.width; }
  std::int32_t height() const { return info_.height; }
  bool has_alpha() const { return info_.alpha; }

  // Picture line y as stored: UYVY, 2 x width bytes. With an odd width its
  // last two bytes are the filler pixel's Cb and Y.
  const std::uint8_t* VideoLine(std::int32_t y) const {
    return Line(y % 2 == 0 ? planes_.even_video : planes_.odd_video, y, 2 * std::size_t(width()));
  }
  // Picture line y's alpha, width bytes; only when has_alpha().
  const std::uint8_t* AlphaLine(std::int32_t y) const {
    return Line(y % 2 == 0 ? planes_.even_alpha : planes_.odd_alpha, y, std::size_t(width()));
  }

 private:
  template <typename Plane>
  static const std::uint8_t* Line(const Plane& plane, std::int32_t y, std::size_t stride) {
    return plane.data() + std::size_t(y / 2) * stride;
  }

  const kzd::FileInfo& info_;
  const kzd::Planes& planes_;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_WOVEN_FRAME_H
