#include "inputs/write_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "inputs/file_pattern.h"
#include "inputs/pattern_source.h"
#include "inputs/png_source.h"
#include "inputs/raw_source.h"
#include "inputs/video_input.h"
#include "inputs/y4m_source.h"
#include "support/errors.h"
#include "video/video_library.h"

namespace kzd_tool {
namespace {

constexpr long long kPatternFrames = 50;
constexpr const char* kPatternSize = "1920x1080";

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Whether `path` may be a PNG file: one that starts as one, or one that
// cannot be looked at, which the PNG reader then names the reason for.
// Only a regular file is opened to look: opening a named pipe lets its
// producer go on into a reader that takes bytes and closes. A pipe or a
// device is a stream, as standard input is.
bool MayBePng(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return true;
  }
  if (!S_ISREG(status.st_mode)) {
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return true;
  }
  unsigned char start[sizeof kPngSignature] = {};
  const ssize_t got = read(fd, start, sizeof start);
  close(fd);
  return got == ssize_t(sizeof start) && std::memcmp(start, kPngSignature, sizeof start) == 0;
}

// One input that is "-" (a stream), or a single file that is neither a PNG
// nor a PNG pattern.
bool IsVideo(const std::vector<std::string>& inputs) {
  return inputs.size() == 1 &&
         (inputs[0] == "-" || (!FilePattern::IsPattern(inputs[0]) && !MayBePng(inputs[0])));
}

// Video among PNG files is a command line mixing two kinds of input, told
// before any file is made: read as PNG files, frame 0 would be written
// before the video was found.
void RefuseVideoAmongPngFiles(const std::vector<std::string>& files, const std::string& output) {
  for (const std::string& file : files) {
    try {
      RefuseVideoFile(file, output);
    } catch (const Failure& e) {
      throw UsageError("among PNG files: " + std::string(e.what()));
    }
  }
}

}  // namespace

WriteInput ChooseInput(const WriteOptions& options) {
  WriteInput input;
  if (!options.raw.empty()) {
    input.kind = options.pix_fmt == "uyvy422" ? InputKind::kRawUyvy : InputKind::kRawBgra;
    input.size = ParseFrameSize(options.raw[0], "--raw");
    input.path = options.raw[1];
    return input;
  }
  if (IsVideo(options.inputs)) {
    input.kind = InputKind::kVideo;
    input.path = options.inputs[0];
    return input;
  }
  if (!options.inputs.empty()) {
    if (std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end()) {
      throw UsageError(
          "standard input (-) is read as a video stream when it is the only input, or as raw BGRA "
          "frames of a size given with --raw WxH -, never among PNG files");
    }
    input.kind = InputKind::kPng;
    input.png_files = PngSource::Files(options.inputs, options.frames, options.allow_gaps);
    RefuseVideoAmongPngFiles(input.png_files, options.output);
    return input;
  }
  // The pattern only when asked for: a forgotten input must not become
  // 50 frames of colour bars that look like a result.
  if (options.pattern.empty() && options.size.empty()) {
    throw UsageError(
        "no input given: name PNG files or a pattern such as frame_%04d.png, a video file or - for a "
        "stream, raw frames with --raw WxH FILE, or the test pattern with --pattern bars or --size WxH");
  }
  input.kind = InputKind::kPattern;
  input.size = ParseFrameSize(options.size.empty() ? kPatternSize : options.size, "--size");
  input.pattern_frames = options.frames < 0 ? kPatternFrames : options.frames;
  return input;
}

std::string InputName(const WriteInput& input) {
  switch (input.kind) {
    case InputKind::kPattern:
      return "the pattern";
    case InputKind::kPng:
      return "the PNG files";
    case InputKind::kRawBgra:
    case InputKind::kRawUyvy:
    case InputKind::kVideo:
      return input.path == "-" ? "standard input" : input.path;
  }
  return "the input";
}

std::unique_ptr<FrameSource> OpenInput(const WriteInput& input, const WriteOptions& options) {
  switch (input.kind) {
    case InputKind::kPattern:
      return std::make_unique<PatternSource>(input.size, input.pattern_frames);
    case InputKind::kPng:
      return PngSource::Open(input.png_files, options.max_png_pixels);
    case InputKind::kRawBgra:
    case InputKind::kRawUyvy:
      RefuseVideoFile(input.path, options.output);
      return std::make_unique<RawSource>(
          input.size, input.path,
          input.kind == InputKind::kRawUyvy ? FrameLayout::kFields : FrameLayout::kBgra);
    case InputKind::kVideo:
      // kzd's own y4m is read without the video module.
      if (input.path != "-") {
        std::unique_ptr<FrameSource> exact = Y4mSource::OpenExact(input.path);
        if (exact) {
          return exact;
        }
      }
      return Video().open_source(input.path);
  }
  return nullptr;
}

}  // namespace kzd_tool
