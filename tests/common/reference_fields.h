// What the plug-in should hand the writer for one host frame, computed the
// plain way, picture line by picture line.
#ifndef WIRLO_TESTS_REFERENCE_FIELDS_H
#define WIRLO_TESTS_REFERENCE_FIELDS_H

#include <cstdint>
#include <vector>

namespace wirlo_test {

// Top-down fields: the even field holds picture lines 0, 2, 4..., the odd
// field lines 1, 3, 5.... Video planes are UYVY, 2 x width bytes a line;
// alpha planes width bytes a line.
struct FieldPlanes {
  std::vector<std::uint8_t> even_video;
  std::vector<std::uint8_t> odd_video;
  std::vector<std::uint8_t> even_alpha;
  std::vector<std::uint8_t> odd_alpha;
};

// `bgra` is a host frame: width x height pixels of blue, green, red, alpha,
// bottom line first. Width must be at least 0 and height an even number at
// least 0. The last pixel of an odd width becomes black, neutral chroma.
FieldPlanes ReferenceFieldPlanes(std::int32_t width, std::int32_t height, const std::uint8_t* bgra);

}  // namespace wirlo_test

#endif  // WIRLO_TESTS_REFERENCE_FIELDS_H
