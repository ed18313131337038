#include "inputs/frame_source.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>

#include "support/digits.h"
#include "support/errors.h"

namespace kzd_tool {

std::string FrameSizeProblem(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 2) {
    return "the size " + std::to_string(width) + "x" + std::to_string(height) +
           " is too small (at least 1x2)";
  }
  if (height % 2 != 0) {
    return "the height " + std::to_string(height) + " is odd; a frame is two fields of equal height";
  }
  if (width * height > INT32_MAX) {
    return "the size " + std::to_string(width) + "x" + std::to_string(height) + " is too large (at most " +
           std::to_string(INT32_MAX) + " pixels)";
  }
  return "";
}

FrameSize ParseFrameSize(const std::string& text, const std::string& option) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::map<std::string, FrameSize> kNamedSizes = {
      {"ntsc", {720, 486}}, {"pal", {720, 576}}, {"hd1080", {1920, 1080}}, {"uhd", {3840, 2160}}};
  const auto named = kNamedSizes.find(lower);
  if (named != kNamedSizes.end()) {
    return named->second;
  }
  const std::size_t x = lower.find('x');
  const auto width = Digits(std::string_view(lower).substr(0, x), 9);
  const auto height =
      x == std::string::npos ? std::nullopt : Digits(std::string_view(lower).substr(x + 1), 9);
  if (!width || !height) {
    throw UsageError(option + ": '" + text +
                     "' is not a size such as 1920x1080, nor ntsc, pal, hd1080 or uhd");
  }
  const std::string problem = FrameSizeProblem(std::int64_t(*width), std::int64_t(*height));
  if (!problem.empty()) {
    throw UsageError(option + ": " + problem);
  }
  return {static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height)};
}

}  // namespace kzd_tool
