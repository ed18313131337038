// The line of write's summary that says which picture timing the file
// stores and where each part came from.
#ifndef KZD_TOOL_TIMING_SUMMARY_H
#define KZD_TOOL_TIMING_SUMMARY_H

#include <cstdint>
#include <string>

#include "kzd_timing.h"

namespace kzd_tool {

// "  rate 25 (--rate), aspect 1:1 (the input's), field order tt (not stored:
// the 1920x1080 default)": `from_input` is what the source
// stated, `given` what the options set, each part zero where unset; an
// option's part wins over the input's.
std::string TimingSummary(const KZDPictureTiming& from_input, const KZDPictureTiming& given,
                          std::int32_t width, std::int32_t height);

}  // namespace kzd_tool

#endif  // KZD_TOOL_TIMING_SUMMARY_H
