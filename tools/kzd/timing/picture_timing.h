// The frame rate, pixel aspect ratio and field order of a file's pictures:
// as the command line gives them, as a file stores them (each part may be
// missing), and in full, with the frame size's defaults as the standard
// formats have them for what is stored nowhere.
#ifndef KZD_TOOL_PICTURE_TIMING_H
#define KZD_TOOL_PICTURE_TIMING_H

#include <cstdint>
#include <string>

#include "kzd_timing.h"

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

// `rate`, or the thousand-over-1001 rate it stands for: a decimal such as
// 59.94, or a container's rounding of one such as Matroska's 19001/317, is
// 60000/1001, as --rate takes it.
Ratio NormalisedRate(Ratio rate);

// The reader library's defaults for the size (picture_defaults.h), which
// every reader of a file that stores no timing assumes.
Ratio DefaultRate(std::int32_t width, std::int32_t height);
Ratio DefaultAspect(std::int32_t width, std::int32_t height);

// From the command line's --rate, --sar and --field-order, each "" where it
// is not given, which leaves that part unset; throws UsageError naming the
// option.
KZDPictureTiming ParseTimingOptions(const std::string& rate, const std::string& aspect,
                                    const std::string& field_order);
// The timing in full: what `timing` leaves unset is the frame size's default
// (kzd::TimingOrDefaults; kzd::Overridden lays options over a file's timing).
PictureTiming Resolved(const KZDPictureTiming& timing, std::int32_t width, std::int32_t height);

// "30000/1001" or "25".
std::string RateText(Ratio rate);
// "10:11".
std::string AspectText(Ratio aspect);
// "tt", "bb" or "progressive", as --field-order takes them.
const char* FieldOrderText(FieldOrder order);

}  // namespace kzd_tool

#endif  // KZD_TOOL_PICTURE_TIMING_H
