// kzd export: a KZD file's frames, fields woven, as y4m, raw UYVY or PNG.
#include <cstdio>

#include "commands/commands.h"
#include "support/digits.h"
#include "support/errors.h"
#include "exports/export_format.h"
#include "inputs/file_pattern.h"
#include "kzd_reader.h"
#include "support/same_file.h"

namespace kzd_tool {
namespace {

struct FrameRange {
  std::size_t first = 0;
  std::size_t count = 0;
};

// "A-B" (inclusive) or "N", checked against the frames the file has; empty
// means all of them.
FrameRange ParseRange(const std::string& text, std::size_t frames) {
  if (text.empty()) {
    return {0, frames};
  }
  const std::size_t dash = text.find('-');
  const auto first = Digits(std::string_view(text).substr(0, dash), 18);
  const auto last = dash == std::string::npos ? first : Digits(std::string_view(text).substr(dash + 1), 18);
  if (!first || !last) {
    throw UsageError("--frames: '" + text + "' is not a frame N or a range A-B");
  }
  if (*first > *last) {
    throw UsageError("--frames: " + text + " ends before it starts");
  }
  if (*last >= frames) {
    throw UsageError("--frames: " + text + " is out of range: the file has " + std::to_string(frames) +
                     (frames == 0 ? " frames" : " frames, 0-" + std::to_string(frames - 1)));
  }
  return {std::size_t(*first), std::size_t(*last - *first + 1)};
}

std::unique_ptr<ExportFormat> MakeFormat(const ExportOptions& options, const kzd::FileInfo& info) {
  if (options.format == "png") {
    return MakePngExport(options.output);
  }
  if (options.format == "uyvy") {
    return MakeUyvyExport(options.output);
  }
  return MakeY4mExport(options.output, info);
}

}  // namespace

int RunExport(const ExportOptions& options) {
  if (options.format == "png") {
    FilePattern{options.output};  // a bad pattern is wrong usage, found before any work
  } else if (options.output != "-" && SameFile(options.file, options.output)) {
    throw UsageError("-o: '" + options.output + "' is the file being exported; writing it would destroy it");
  }
  try {
    kzd::Reader reader(options.file);
    const FrameRange range = ParseRange(options.frames, reader.frames().size());
    if (!reader.info().closed) {
      std::fprintf(stderr, "kzd: note: %s was not closed; exporting its %zu complete frames\n",
                   options.file.c_str(), reader.frames().size());
    }
    const std::unique_ptr<ExportFormat> format = MakeFormat(options, reader.info());
    kzd::Planes planes;
    for (std::size_t i = range.first; i < range.first + range.count; ++i) {
      reader.ReadFrame(i, planes);
      format->Write(i, WovenFrame(reader.info(), planes));
    }
    format->Finish();
    if (options.output != "-") {
      std::printf("%s: %zu frames exported as %s\n", options.output.c_str(), range.count,
                  options.format.c_str());
    }
  } catch (const kzd::Error& e) {
    throw Failure(e.what());
  }
  return 0;
}

}  // namespace kzd_tool
