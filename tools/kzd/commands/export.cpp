// kzd export: a KZD file's frames, fields woven, as y4m, raw UYVY or PNG.
#include <unistd.h>

#include <cstdio>

#include "commands/commands.h"
#include "commands/damage_policy.h"
#include "exports/export_format.h"
#include "inputs/file_pattern.h"
#include "kzd_reader.h"
#include "support/digits.h"
#include "support/errors.h"
#include "support/overwrite_policy.h"
#include "support/same_file.h"
#include "support/stop_signals.h"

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

// Every file the export will write, named before any is: one per frame for
// PNG, else the one output ("-": standard output).
std::vector<NamedFile> Outputs(const ExportOptions& options, const FrameRange& range) {
  if (options.format != "png") {
    return {NamedFile{options.output, STDOUT_FILENO}};
  }
  const FilePattern pattern(options.output);
  std::vector<NamedFile> outputs;
  for (std::size_t i = range.first; i < range.first + range.count; ++i) {
    outputs.push_back({pattern.Name(static_cast<long long>(i))});
  }
  return outputs;
}

// No output may be the exported file, and none that exists is replaced
// unless the user allows it.
void GuardOutputs(const ExportOptions& options, const std::vector<NamedFile>& outputs) {
  std::vector<std::string> paths;
  for (const NamedFile& output : outputs) {
    RefuseOutputAmongInputs(output, {NamedFile{options.file}});
    if (!output.IsStandard()) {
      paths.push_back(output.path);
    }
  }
  AllowOverwrite(paths, options.overwrite);
}

DamagePolicy PolicyOf(const ExportOptions& options) {
  return options.repeat_previous ? DamagePolicy::kRepeatPrevious
         : options.skip_damaged  ? DamagePolicy::kSkip
                                 : DamagePolicy::kStop;
}

// Exports the range until its end or a stop signal and completes the output;
// a damaged frame that the policy stops at still leaves the frames before it
// complete. Returns how many frames were exported.
std::size_t ExportFrames(kzd::Reader& reader, const FrameRange& range, DamagedFrameFeed& feed,
                         ExportFormat& format) {
  std::size_t exported = 0;
  for (std::size_t i = range.first; i < range.first + range.count && StopSignal() == 0; ++i) {
    const kzd::Planes* planes = nullptr;
    try {
      planes = feed.Read(i);
    } catch (const Failure&) {
      format.Finish();
      throw;
    }
    if (planes != nullptr) {
      format.Write(i, WovenFrame(reader.info(), *planes));
      ++exported;
    }
  }
  format.Finish();
  return exported;
}

}  // namespace

int RunExport(const ExportOptions& options) {
  CatchStopSignals();
  if (options.format == "png") {
    FilePattern{options.output};  // a bad pattern is wrong usage, found before any work
  }
  try {
    kzd::Reader reader(options.file);
    const FrameRange range = ParseRange(options.frames, reader.frames().size());
    GuardOutputs(options, Outputs(options, range));
    CheckFrameBytes(reader, options.max_frame_bytes);
    if (!reader.info().closed) {
      std::fprintf(stderr, "kzd: note: %s was not closed; exporting its %zu complete frames\n",
                   options.file.c_str(), reader.frames().size());
    }
    DamagedFrameFeed feed(reader, PolicyOf(options));
    const std::unique_ptr<ExportFormat> format = MakeFormat(options, reader.info());
    const std::size_t exported = ExportFrames(reader, range, feed, *format);
    for (const std::string& line : feed.Report()) {
      std::fprintf(stderr, "kzd: %s\n", line.c_str());
    }
    if (StopSignal() != 0) {
      throw Interrupted(options.output + ": interrupted by " + SignalName(StopSignal()) + " after " +
                            std::to_string(exported) + " frames",
                        StopSignal());
    }
    if (options.output != "-") {
      std::printf("%s: %zu frames exported as %s\n", options.output.c_str(), exported,
                  options.format.c_str());
    }
  } catch (const kzd::Error& e) {
    throw Failure(e.what());
  }
  return 0;
}

}  // namespace kzd_tool
