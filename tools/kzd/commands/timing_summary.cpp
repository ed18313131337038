#include "commands/timing_summary.h"

#include "kzd_picture_defaults.h"
#include "timing/picture_timing.h"

namespace kzd_tool {
namespace {

std::string Origin(bool by_option, bool by_input, const char* option, const std::string& size) {
  if (by_option) {
    return option;
  }
  if (by_input) {
    return "the input's";
  }
  return "not stored: the " + size + " default";
}

}  // namespace

std::string TimingSummary(const KZDPictureTiming& from_input, const KZDPictureTiming& given,
                          std::int32_t width, std::int32_t height) {
  const PictureTiming full = Resolved(kzd::Overridden(from_input, given), width, height);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return "  rate " + RateText(full.rate) + " (" +
         Origin(given.rate_num != 0, from_input.rate_num != 0, "--rate", size) + "), aspect " +
         AspectText(full.aspect) + " (" + Origin(given.sar_num != 0, from_input.sar_num != 0, "--sar", size) +
         "), field order " + FieldOrderText(full.field_order) + " (" +
         Origin(given.field_order != KZD_FIELD_ORDER_UNSET, from_input.field_order != KZD_FIELD_ORDER_UNSET,
                "--field-order", size) +
         ")";
}

}  // namespace kzd_tool
