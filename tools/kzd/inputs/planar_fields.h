// A planar 4:2:2 picture (Y, Cb and Cr planes, alpha where it has one) laid
// into a KZD frame's field planes as they are, sample for sample: the
// exact route of studio-range 4:2:2 video, kzd's own exports among it.
#ifndef KZD_TOOL_PLANAR_FIELDS_H
#define KZD_TOOL_PLANAR_FIELDS_H

#include <cstddef>
#include <cstdint>

namespace kzd_tool {

struct PlanarPicture {
  const std::uint8_t* plane[4] = {};  // Y, Cb, Cr, alpha (null without)
  std::ptrdiff_t stride[4] = {};      // bytes from one line to the next
};

// Fills `frame`, laid out as FrameLayout::kFields says, from `picture` of
// width x height pixels (chroma (width + 1) / 2 samples a line): even
// picture lines to the even field, odd ones to the odd, each line's pairs
// as Cb Y Cr Y. An odd width's last pixel is the file's filler (Cb 128,
// Y 16). The alpha planes are left as they are when the picture has none.
void StoreAsFields(const PlanarPicture& picture, std::int32_t width, std::int32_t height,
                   std::uint8_t* frame);

}  // namespace kzd_tool

#endif  // KZD_TOOL_PLANAR_FIELDS_H
