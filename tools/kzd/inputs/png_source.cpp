#include "inputs/png_source.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "inputs/file_pattern.h"
#include "support/count.h"
#include "support/errors.h"
#include "support/png_codec.h"

namespace kzd_tool {
namespace {

// The numbers of the files in the pattern's folder that the pattern names,
// in order.
std::vector<long long> NumbersPresent(const FilePattern& pattern, const std::string& text) {
  if (!pattern.NumberInFileName()) {
    throw UsageError("'" + text + "': the number must be in the file's name, not in a folder's");
  }
  const std::string folder = pattern.Folder();
  std::vector<long long> numbers;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder.empty() ? "." : folder, error), end;
       !error && entry != end; entry.increment(error)) {
    const std::optional<long long> number = pattern.NumberOf(folder + entry->path().filename().string());
    if (number && !entry->is_directory()) {
      numbers.push_back(*number);
    }
  }
  if (error) {
    throw Failure("cannot list the folder " + (folder.empty() ? std::string(".") : folder) + " for " + text +
                  ": " + error.message());
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// The sequence from its lowest number on, one number after another, at most
// `most` files (-1: all). A missing number in between is an error, since a
// sequence that ends there silently loses the frames after it; with
// `allow_gaps` the sequence ends there with a warning.
std::vector<std::string> PatternFiles(const std::string& text, long long most, bool allow_gaps) {
  const FilePattern pattern(text);
  const std::vector<long long> numbers = NumbersPresent(pattern, text);
  if (numbers.empty()) {
    throw Failure("no file matches " + text);
  }
  std::vector<std::string> files;
  for (std::size_t i = 0; i < numbers.size() && (most < 0 || files.size() < std::size_t(most)); ++i) {
    if (i > 0 && numbers[i] != numbers[i - 1] + 1) {
      const std::string gap =
          pattern.Name(numbers[i - 1] + 1) + " is missing: " + Count(files.size(), "file") + " before it, " +
          Count(numbers.size() - i, "file") + " from " + pattern.Name(numbers[i]) + " on after it";
      if (!allow_gaps) {
        throw Failure(gap + " (--allow-gaps stops at the gap instead)");
      }
      std::fprintf(stderr, "kzd: warning: %s; the sequence stops there\n", gap.c_str());
      break;
    }
    files.push_back(pattern.Name(numbers[i]));
  }
  return files;
}

// Whether `path` starts as a JPEG picture does.
bool StartsAsJpeg(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  unsigned char start[3] = {};
  const bool jpeg = std::fread(start, 1, sizeof start, file) == sizeof start && start[0] == 0xFF &&
                    start[1] == 0xD8 && start[2] == 0xFF;
  std::fclose(file);
  return jpeg;
}

// The PNG reader, or a failure that says what to do with what the file is:
// a sequence of JPEG pictures goes through ffmpeg's pipe, and raw frames
// given without --raw are the usual reason otherwise.
PngReader OpenPng(const std::string& path, std::uint64_t max_pixels) {
  try {
    return PngReader(path, max_pixels);
  } catch (const NotPngError& e) {
    if (StartsAsJpeg(path)) {
      throw Failure(
          std::string(e.what()) +
          "; it is a JPEG picture, and pictures come in sequence only as PNG files (one picture "
          "alone is read as video); a JPEG sequence comes through ffmpeg: ffmpeg -i 'NAME_%03d.jpg' "
          "-pix_fmt bgra -f rawvideo - | kzd write OUT.kzd --raw WxH -");
    }
    throw Failure(std::string(e.what()) + "; raw BGRA frames are read with --raw WxH " + path);
  }
}

}  // namespace

std::vector<std::string> PngSource::Files(const std::vector<std::string>& inputs, long long most,
                                          bool allow_gaps) {
  std::vector<std::string> files = inputs.size() == 1 && FilePattern::IsPattern(inputs[0])
                                       ? PatternFiles(inputs[0], most, allow_gaps)
                                       : inputs;
  if (most >= 0 && files.size() > std::size_t(most)) {
    files.resize(std::size_t(most));
  }
  return files;
}

std::unique_ptr<PngSource> PngSource::Open(std::vector<std::string> files, std::uint64_t max_pixels) {
  const PngReader first = OpenPng(files.front(), max_pixels);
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
  PngReader reader = OpenPng(path, max_pixels_);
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
