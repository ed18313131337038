#include "inputs/png_source.h"

#include <sys/stat.h>

#include "inputs/file_pattern.h"
#include "support/errors.h"
#include "support/png_codec.h"

namespace kzd_tool {
namespace {

// Numbered sequences start at 0 or wherever the first file is: 1, 1001...
constexpr long long kLastFirstNumber = 9999;

bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

std::vector<std::string> PatternFiles(const std::string& text) {
  const FilePattern pattern(text);
  long long number = 0;
  while (number <= kLastFirstNumber && !Exists(pattern.Name(number))) {
    ++number;
  }
  if (number > kLastFirstNumber) {
    throw Failure("no file matches " + text + " (looked for " + pattern.Name(0) + " to " +
                  pattern.Name(kLastFirstNumber) + ")");
  }
  std::vector<std::string> files;
  for (; Exists(pattern.Name(number)); ++number) {
    files.push_back(pattern.Name(number));
  }
  return files;
}

}  // namespace

std::vector<std::string> PngSource::Files(const std::vector<std::string>& inputs) {
  return inputs.size() == 1 && FilePattern::IsPattern(inputs[0]) ? PatternFiles(inputs[0]) : inputs;
}

std::unique_ptr<PngSource> PngSource::Open(std::vector<std::string> files, std::uint64_t max_pixels) {
  const PngReader first(files.front(), max_pixels);
  const std::string problem = FrameSizeProblem(first.width(), first.height());
  if (!problem.empty()) {
    throw Failure("PNG " + files.front() + ": " + problem);
  }
  return std::unique_ptr<PngSource>(new PngSource(
      std::move(files), {std::int32_t(first.width()), std::int32_t(first.height())}, max_pixels));
}

PngSource::PngSource(std::vector<std::string> files, FrameSize size, std::uint64_t max_pixels)
    : FrameSource(size.width, size.height), files_(std::move(files)), max_pixels_(max_pixels) {}

bool PngSource::Next(std::uint8_t* frame) {
  if (next_ == files_.size()) {
    return false;
  }
  const std::string& path = files_[next_];
  PngReader reader(path, max_pixels_);
  if (reader.width() != std::uint32_t(width()) || reader.height() != std::uint32_t(height())) {
    throw Failure("PNG " + path + " is " + std::to_string(reader.width()) + "x" +
                  std::to_string(reader.height()) + ", not " + std::to_string(width()) + "x" +
                  std::to_string(height()) + " as the first frame");
  }
  reader.DecodeRgba(rgba_);
  // RGBA top-down to the host's BGRA bottom-up.
  const std::size_t line_bytes = 4 * std::size_t(width());
  for (std::int32_t y = 0; y < height(); ++y) {
    const std::uint8_t* in = rgba_.data() + std::size_t(y) * line_bytes;
    std::uint8_t* out = frame + std::size_t(height() - 1 - y) * line_bytes;
    for (std::size_t x = 0; x < line_bytes; x += 4) {
      out[x] = in[x + 2];
      out[x + 1] = in[x + 1];
      out[x + 2] = in[x];
      out[x + 3] = in[x + 3];
    }
  }
  ++next_;
  return true;
}

}  // namespace kzd_tool
