// What a y4m header says of the pictures that KZD does not store: the frame
// rate, the pixel aspect ratio and the field order, with defaults from the
// frame size as the standard formats have them.
#ifndef KZD_TOOL_PICTURE_TIMING_H
#define KZD_TOOL_PICTURE_TIMING_H

#include <cstdint>
#include <string>

namespace kzd_tool {

struct Ratio {
  std::uint64_t num = 0;
  std::uint64_t den = 1;
};

enum class FieldOrder { kTopFirst, kBottomFirst, kProgressive };

struct PictureTiming {
  Ratio rate;
  Ratio aspect;  // of one pixel
  FieldOrder field_order = FieldOrder::kTopFirst;
};

// The reader library's defaults for the size (picture_defaults.h), which
// every reader of a file that stores no timing assumes.
Ratio DefaultRate(std::int32_t width, std::int32_t height);
Ratio DefaultAspect(std::int32_t width, std::int32_t height);

// From the command line's --rate, --sar and --field-order (each "" for its
// default); throws UsageError naming the option.
PictureTiming ParsePictureTiming(const std::string& rate, const std::string& aspect,
                                 const std::string& field_order, std::int32_t width, std::int32_t height);

// "30000/1001" or "25".
std::string RateText(Ratio rate);

}  // namespace kzd_tool

#endif  // KZD_TOOL_PICTURE_TIMING_H
