// A frame's two fields woven back together, as the C read API weaves them
// (woven_lines.h).
#ifndef KZD_TOOL_WOVEN_FRAME_H
#define KZD_TOOL_WOVEN_FRAME_H

#include <cstddef>
#include <cstdint>

#include "kzd_reader.h"
#include "kzd_woven_lines.h"  // also the filler pixel's values, kzd::kNeutralChroma and kBlackLuma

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
    return kzd::WovenLine(planes_.even_video, planes_.odd_video, std::size_t(y), 2 * std::size_t(width()));
  }
  // Picture line y as planar 4:2:2: width luma samples, (width + 1) / 2 of
  // each chroma. With an odd width the last Cb is the filler's and the last
  // Cr neutral.
  void SplitVideoLine(std::int32_t y, std::uint8_t* luma, std::uint8_t* cb, std::uint8_t* cr) const;
  // Picture line y's alpha, width bytes; only when has_alpha().
  const std::uint8_t* AlphaLine(std::int32_t y) const {
    return kzd::WovenLine(planes_.even_alpha, planes_.odd_alpha, std::size_t(y), std::size_t(width()));
  }

 private:
  const kzd::FileInfo& info_;
  const kzd::Planes& planes_;
};

inline void WovenFrame::SplitVideoLine(std::int32_t y, std::uint8_t* luma, std::uint8_t* cb,
                                       std::uint8_t* cr) const {
  const std::uint8_t* line = VideoLine(y);
  const std::size_t pixels = std::size_t(width());
  for (std::size_t x = 0; x < pixels; ++x) {
    luma[x] = line[2 * x + 1];
  }
  for (std::size_t pair = 0; pair < pixels / 2; ++pair) {
    cb[pair] = line[4 * pair];
    cr[pair] = line[4 * pair + 2];
  }
  if (pixels % 2 != 0) {
    cb[pixels / 2] = line[2 * pixels - 2];
    cr[pixels / 2] = kzd::kNeutralChroma;
  }
}

}  // namespace kzd_tool

#endif  // KZD_TOOL_WOVEN_FRAME_H
