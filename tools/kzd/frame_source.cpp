#include "frame_source.h"

#include <cstdint>
#include <regex>

#include "errors.h"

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
  static const std::regex kSize("([0-9]{1,9})x([0-9]{1,9})");
  std::smatch match;
  if (!std::regex_match(text, match, kSize)) {
    throw UsageError(option + ": '" + text + "' is not a size such as 1920x1080");
  }
  const std::int64_t width = std::stoll(match[1]);
  const std::int64_t height = std::stoll(match[2]);
  const std::string problem = FrameSizeProblem(width, height);
  if (!problem.empty()) {
    throw UsageError(option + ": " + problem);
  }
  return {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

}  // namespace kzd_tool
