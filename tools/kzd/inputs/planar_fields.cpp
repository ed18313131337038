#include "inputs/planar_fields.h"

#include <cstring>

#include "inputs/frame_source.h"
#include "inverse_colour.h"

namespace kzd_tool {

void StoreAsFields(const PlanarPicture& picture, std::int32_t width, std::int32_t height,
                   std::uint8_t* frame) {
  const std::size_t pixels = std::size_t(width);
  const std::size_t pairs = pixels / 2;
  const FieldPlanes planes = FieldPlanesOf(frame, width, height);
  for (std::size_t y = 0; y < std::size_t(height); ++y) {
    // Line y of the picture is line y / 2 of field y % 2.
    const bool even = y % 2 == 0;
    const std::size_t field_line = y / 2;
    const std::uint8_t* luma = picture.plane[0] + std::ptrdiff_t(y) * picture.stride[0];
    const std::uint8_t* cb = picture.plane[1] + std::ptrdiff_t(y) * picture.stride[1];
    const std::uint8_t* cr = picture.plane[2] + std::ptrdiff_t(y) * picture.stride[2];
    std::uint8_t* out = (even ? planes.even_video : planes.odd_video) + field_line * planes.video_line;
    for (std::size_t i = 0; i < pairs; ++i) {
      out[4 * i] = cb[i];
      out[4 * i + 1] = luma[2 * i];
      out[4 * i + 2] = cr[i];
      out[4 * i + 3] = luma[2 * i + 1];
    }
    if (pixels % 2 != 0) {
      out[4 * pairs] = kzd::kNeutralChroma;
      out[4 * pairs + 1] = kzd::kBlackLuma;
    }
    if (picture.plane[3] != nullptr) {
      std::memcpy((even ? planes.even_alpha : planes.odd_alpha) + field_line * planes.alpha_line,
                  picture.plane[3] + std::ptrdiff_t(y) * picture.stride[3], pixels);
    }
  }
}

}  // namespace kzd_tool
