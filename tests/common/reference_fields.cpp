#include "reference_fields.h"

#include <cstddef>

#include "reference_converter.h"

namespace wirlo_test {

FieldPlanes ReferenceFieldPlanes(std::int32_t width, std::int32_t height, const std::uint8_t* bgra) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t field_lines = static_cast<std::size_t>(height) / 2;
  FieldPlanes planes;
  planes.even_video.resize(field_lines * 2 * w);
  planes.odd_video.resize(field_lines * 2 * w);
  planes.even_alpha.resize(field_lines * w);
  planes.odd_alpha.resize(field_lines * w);

  std::vector<std::uint8_t> bgr(3 * w);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* host_line = bgra + static_cast<std::size_t>(height - 1 - y) * 4 * w;
    const bool odd = y % 2 != 0;
    std::uint8_t* video = (odd ? planes.odd_video : planes.even_video).data() + (y / 2) * 2 * w;
    std::uint8_t* alpha = (odd ? planes.odd_alpha : planes.even_alpha).data() + (y / 2) * w;
    for (std::size_t x = 0; x < w; ++x) {
      bgr[3 * x] = host_line[4 * x];
      bgr[3 * x + 1] = host_line[4 * x + 1];
      bgr[3 * x + 2] = host_line[4 * x + 2];
      alpha[x] = host_line[4 * x + 3];
    }
    ReferenceConvertLine422Exact(video, bgr.data(), width);
    if (w % 2 != 0) {
      video[2 * w - 2] = 128;
      video[2 * w - 1] = 16;
    }
  }
  return planes;
}

}  // namespace wirlo_test
