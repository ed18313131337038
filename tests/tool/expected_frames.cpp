#include "expected_frames.h"

#include <algorithm>
#include <cstddef>

#include "inputs/pattern.h"
#include "reference_fields.h"

namespace kzd_test {
namespace {

std::size_t PaddedLineBytes(std::int32_t width) { return 4 * ((std::size_t(width) + 1) / 2); }

}  // namespace

Bytes PatternFrame(std::uint64_t frame, std::int32_t width, std::int32_t height) {
  const std::size_t stride = 4 * std::size_t(width);
  Bytes bgra(stride * std::size_t(height));
  for (std::int32_t y = 0; y < height; ++y) {
    kzd_tool::DrawPatternLine(frame, width, height, y, bgra.data() + std::size_t(y) * stride);
  }
  return bgra;
}

Bytes ExpectedUyvy(std::int32_t width, std::int32_t height, const Bytes& top_down_bgra) {
  const std::size_t stride = 4 * std::size_t(width);
  Bytes host(top_down_bgra.size());
  for (std::int32_t y = 0; y < height; ++y) {
    std::copy_n(top_down_bgra.begin() + std::ptrdiff_t(std::size_t(y) * stride), stride,
                host.begin() + std::ptrdiff_t(std::size_t(height - 1 - y) * stride));
  }
  const wirlo_test::FieldPlanes fields = wirlo_test::ReferenceFieldPlanes(width, height, host.data());
  const std::size_t field_line = 2 * std::size_t(width);
  Bytes woven;
  for (std::int32_t y = 0; y < height; ++y) {
    const Bytes& field = y % 2 == 0 ? fields.even_video : fields.odd_video;
    const auto line = field.begin() + std::ptrdiff_t(std::size_t(y / 2) * field_line);
    woven.insert(woven.end(), line, line + std::ptrdiff_t(field_line));
    woven.resize(woven.size() + PaddedLineBytes(width) - field_line, 0);
    if (width % 2 != 0) {
      woven.end()[-2] = 128;
      woven.end()[-1] = 16;
    }
  }
  return woven;
}

Bytes ExpectedPatternUyvy(std::int32_t width, std::int32_t height, std::size_t count) {
  Bytes uyvy;
  for (std::size_t frame = 0; frame < count; ++frame) {
    const Bytes one = ExpectedUyvy(width, height, PatternFrame(frame, width, height));
    uyvy.insert(uyvy.end(), one.begin(), one.end());
  }
  return uyvy;
}

Bytes ExpectedY4m(std::int32_t width, std::int32_t height, const Bytes& uyvy) {
  const std::string header = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                             " F25:1 It A1:1 C422 XCOLORRANGE=LIMITED\n";
  Bytes y4m(header.begin(), header.end());
  const std::size_t line_bytes = PaddedLineBytes(width);
  const std::size_t frame_bytes = line_bytes * std::size_t(height);
  for (std::size_t frame = 0; frame + frame_bytes <= uyvy.size(); frame += frame_bytes) {
    const char marker[] = "FRAME\n";
    y4m.insert(y4m.end(), marker, marker + 6);
    Bytes luma, cb, cr;
    for (std::size_t y = 0; y < std::size_t(height); ++y) {
      const std::uint8_t* line = uyvy.data() + frame + y * line_bytes;
      for (std::size_t x = 0; x < std::size_t(width); ++x) {
        luma.push_back(line[2 * x + 1]);
      }
      for (std::size_t pair = 0; pair < line_bytes / 4; ++pair) {
        cb.push_back(line[4 * pair]);
        cr.push_back(line[4 * pair + 2]);
      }
    }
    for (const Bytes* plane : {&luma, &cb, &cr}) {
      y4m.insert(y4m.end(), plane->begin(), plane->end());
    }
  }
  return y4m;
}

}  // namespace kzd_test
