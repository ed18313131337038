#include "inputs/frame_source.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "support/digits.h"
#include "support/errors.h"

namespace kzd_tool {

namespace {

std::string TooLarge(const std::string& size) {
  return "the size " + size + " is too large: a frame has at most " + std::to_string(INT32_MAX) + " pixels";
}

// One side of WxH: digits only, any number of them; nullopt for anything
// else, and INT64_MAX for more digits than fit, which no frame has.
std::optional<std::int64_t> Side(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const auto value = Digits(text, 18);
  return value ? std::int64_t(*value) : INT64_MAX;
}

}  // namespace

std::size_t FrameBytes(FrameLayout layout, std::int32_t width, std::int32_t height) {
  const std::size_t pixels = std::size_t(width) * std::size_t(height);
  // Fields: two video planes of 2 bytes a pixel, two alpha planes of 1,
  // each holding half the lines.
  return layout == FrameLayout::kBgra ? 4 * pixels : 3 * pixels;
}

FieldPlanes FieldPlanesOf(std::uint8_t* frame, std::int32_t width, std::int32_t height) {
  const std::size_t field_lines = std::size_t(height) / 2;
  FieldPlanes planes{};
  planes.video_line = 2 * std::size_t(width);
  planes.alpha_line = std::size_t(width);
  planes.even_video = frame;
  planes.odd_video = planes.even_video + field_lines * planes.video_line;
  planes.even_alpha = planes.odd_video + field_lines * planes.video_line;
  planes.odd_alpha = planes.even_alpha + field_lines * planes.alpha_line;
  return planes;
}

std::string FrameSizeProblem(std::int64_t width, std::int64_t height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width < 1 || height < 2) {
    return "the size " + size + " is too small (at least 1x2)";
  }
  // Divided, not multiplied: either side may be as large as int64 holds.
  if (width > INT32_MAX / height) {
    return TooLarge(size);
  }
  // The plug-in sizes a line of 3 bytes a pixel in a signed 32-bit int.
  if (width > INT32_MAX / 3) {
    return "the width " + std::to_string(width) + " is too large: a line has at most " +
           std::to_string(INT32_MAX / 3) + " pixels";
  }
  if (height % 2 != 0) {
    return "the height " + std::to_string(height) + " is odd; a frame is two fields of equal height";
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
  const auto width = Side(std::string_view(lower).substr(0, x));
  const auto height = x == std::string::npos ? std::nullopt : Side(std::string_view(lower).substr(x + 1));
  if (!width || !height) {
    throw UsageError(option + ": '" + text +
                     "' is not a size such as 1920x1080, nor ntsc, pal, hd1080 or uhd");
  }
  if (*width == INT64_MAX || *height == INT64_MAX) {
    throw UsageError(option + ": " + TooLarge(text));
  }
  const std::string problem = FrameSizeProblem(*width, *height);
  if (!problem.empty()) {
    throw UsageError(option + ": " + problem);
  }
  return {static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height)};
}

}  // namespace kzd_tool
