// kzd export: a KZD file's frames, fields woven, as y4m, raw UYVY or PNG.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "commands/commands.h"
#include "commands/damage_policy.h"
#include "exports/export_format.h"
#include "exports/format_choice.h"
#include "inputs/file_pattern.h"
#include "kzd_picture_defaults.h"
#include "kzd_reader.h"
#include "support/count.h"
#include "support/digits.h"
#include "support/errors.h"
#include "support/memory_limits.h"
#include "support/overwrite_policy.h"
#include "support/progress.h"
#include "support/same_file.h"
#include "support/stop_signals.h"
#include "support/usable_cpus.h"
#include "video/video_library.h"

namespace kzd_tool {
namespace {

struct FrameRange {
  std::size_t first = 0;
  std::size_t count = 0;
};

// "A-B" (inclusive), "A-" (to the end) or "N", checked against the frames
// the file has; empty means all of them.
FrameRange ParseRange(const std::string& text, std::size_t frames) {
  if (text.empty()) {
    return {0, frames};
  }
  const std::size_t dash = text.find('-');
  const bool to_end = dash != std::string::npos && dash + 1 == text.size() && frames > 0;
  const auto first = Digits(std::string_view(text).substr(0, dash), 18);
  const auto last = dash == std::string::npos ? first
                    : to_end                  ? std::optional<unsigned long long>(frames - 1)
                                              : Digits(std::string_view(text).substr(dash + 1), 18);
  if (!first || !last) {
    throw UsageError("--range: '" + text + "' is not a frame N or a range A-B or A-");
  }
  if (*first > *last) {
    throw UsageError("--range: " + text + " ends before it starts");
  }
  if (*last >= frames) {
    throw UsageError("--range: " + text + " is out of range: the file has " + Count(frames, "frame") +
                     (frames == 0 ? "" : ", 0-" + std::to_string(frames - 1)));
  }
  return {std::size_t(*first), std::size_t(*last - *first + 1)};
}

// --range, then at most --frames of it.
FrameRange ChosenFrames(const ExportOptions& options, std::size_t frames) {
  FrameRange range = ParseRange(options.range, frames);
  if (options.frames >= 0) {
    range.count = std::min(range.count, std::size_t(options.frames));
  }
  return range;
}

// The checks that need only the command line, made before any work.
void CheckOutput(const ExportOptions& options, ExportKind kind) {
  if (kind == ExportKind::kPng && FilePattern::IsPattern(options.output)) {
    FilePattern{options.output};
  }
  if (kind != ExportKind::kVideo && !options.codec.empty()) {
    throw UsageError(std::string("--codec chooses a video container's codec; ") + KindName(kind) +
                     " has none to choose");
  }
  if (kind != ExportKind::kY4m && kind != ExportKind::kVideo &&
      !(options.rate.empty() && options.sar.empty() && options.field_order.empty())) {
    throw UsageError(std::string("--rate, --sar and --field-order describe y4m and video pictures; ") +
                     KindName(kind) + " holds none of them");
  }
  if (options.png_level >= 0 && kind != ExportKind::kPng) {
    throw UsageError(std::string("--png-level sets the compression of PNG files; ") + KindName(kind) +
                     " has none to set");
  }
  if (options.start_number >= 0 && !(kind == ExportKind::kPng && FilePattern::IsPattern(options.output))) {
    throw UsageError("--start-number numbers the files of a PNG pattern such as frame_%04d.png; -o " +
                     options.output + " is none");
  }
}

// Frame i's file: the pattern numbered by frame, or from `start_number` on
// when that is given (not -1), or the one name given for a single frame.
FrameName PngNames(const std::string& output, const FrameRange& range, long long start_number) {
  if (FilePattern::IsPattern(output)) {
    const long long shift = start_number < 0 ? 0 : start_number - static_cast<long long>(range.first);
    return [pattern = FilePattern(output), shift](std::size_t index) {
      return pattern.Name(static_cast<long long>(index) + shift);
    };
  }
  if (range.count != 1) {
    throw UsageError("-o " + output + " names one file, but " + Count(range.count, "frame") +
                     " are exported; give a pattern such as frame_%04d.png, or --range N for one frame");
  }
  return [output](std::size_t /*index*/) { return output; };
}

// `png_names` is PngNames' answer for a PNG export.
std::unique_ptr<ExportFormat> MakeFormat(const ExportOptions& options, ExportKind kind,
                                         const kzd::FileInfo& info, const FrameName& png_names) {
  switch (kind) {
    case ExportKind::kPng:
      return MakePngExport(png_names, info, options.png_level < 0 ? kDefaultPngLevel : options.png_level,
                           UsableCpus());
    case ExportKind::kUyvy:
      return MakeUyvyExport(options.output, info);
    case ExportKind::kY4m:
    case ExportKind::kVideo:
      break;
  }
  // What the file stores, each part the command line gives replaced.
  const KZDPictureTiming given = ParseTimingOptions(options.rate, options.sar, options.field_order);
  const PictureTiming timing = Resolved(kzd::Overridden(info.timing, given), info.width, info.height);
  if (kind == ExportKind::kVideo) {
    return Video().make_export(options.output, VideoContainer(options.format, options.output), options.codec,
                               info, timing);
  }
  return MakeY4mExport(options.output, info, timing);
}

// Every file the export will write, named before any is: one per frame for
// PNG (`png_names`), else the one output ("-": standard output).
std::vector<NamedFile> Outputs(const ExportOptions& options, const FrameName& png_names,
                               const FrameRange& range) {
  if (!png_names) {
    return {NamedFile{options.output, STDOUT_FILENO}};
  }
  std::vector<NamedFile> outputs;
  for (std::size_t i = range.first; i < range.first + range.count; ++i) {
    outputs.push_back({png_names(i)});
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

// Every frame of `range`, in order, until a stop signal; a damaged frame as
// `feed` decides. The output is made once the first frame to export has
// been read, so that an export with none writes nothing at all, not even a
// container's header to standard output. The frames handed over before a
// failure are still completed, so that they are not lost with it; with
// none, the output is left unfinished, which leaves no file.
struct Exported {
  std::size_t frames = 0;    // in the output
  std::size_t left_out = 0;  // handed over, but still in an encoder when a stop signal came
};
Exported ExportFrames(const FrameRange& range, DamagedFrameFeed& feed,
                      const std::function<std::unique_ptr<ExportFormat>()>& make_format, Progress& progress) {
  std::string failure;
  kzd::Planes planes;
  std::unique_ptr<ExportFormat> format;
  std::size_t done = 0;
  std::size_t exported = 0;
  try {
    for (; done < range.count && StopSignal() == 0; ++done) {
      if (feed.Read(range.first + done, planes)) {
        if (!format) {
          format = make_format();
        }
        format->Write(range.first + done, planes);
        ++exported;
      }
      progress.Update(static_cast<long long>(done) + 1);
    }
  } catch (const kzd::Error& e) {
    failure = e.what();
  } catch (...) {
    // The output failed: the progress line ends before the message.
    progress.Finish(static_cast<long long>(done));
    throw;
  }
  progress.Finish(static_cast<long long>(done));
  const std::size_t left_out = exported > 0 ? format->Finish() : 0;
  if (!failure.empty()) {
    throw Failure(failure + (exported == 0 ? "; nothing written" : ""));
  }
  return {exported - left_out, left_out};
}

// The frames a closed file cut short lost are damage at its end, which
// stops the export as a damaged frame does, after those it has; the
// policies that go past damaged frames note them.
void ReportMissingFrames(const kzd::Reader& reader, DamagePolicy policy, std::size_t exported) {
  if (reader.missing_frames() == 0) {
    return;
  }
  if (policy == DamagePolicy::kStop) {
    throw Failure(reader.FileDamage() + "; the export stopped there, after " + Count(exported, "frame") +
                  " (--skip-damaged leaves the missing frames out)");
  }
  const std::size_t first = reader.frames().size();
  std::fprintf(stderr, "kzd: frames %zu to %llu left out: %s\n", first,
               static_cast<unsigned long long>(first + reader.missing_frames() - 1),
               reader.FileDamage().c_str());
}

}  // namespace

int RunExport(const ExportOptions& options) {
  const ExportKind kind = ChooseExportKind(options.format, options.output);
  CheckOutput(options, kind);
  try {
    kzd::Reader reader(options.file);
    // An export shows the file's rate and field order as one copy says them.
    if (reader.header_copies_disagree()) {
      throw Failure(reader.FileDamage() +
                    "; which copy is right cannot be told, so nothing is exported (kzd repair makes a file "
                    "of the header at its start)");
    }
    if (reader.frames().empty()) {
      throw Failure(options.file +
                    (reader.info().being_written
                         ? " is being written by another process and holds no frame yet"
                         : " holds no frame") +
                    "; nothing exported");
    }
    const FrameRange range = ChosenFrames(options, reader.frames().size());
    const FrameName png_names =
        kind == ExportKind::kPng ? PngNames(options.output, range, options.start_number) : FrameName();
    GuardOutputs(options, Outputs(options, png_names, range));
    CheckFrameBytes(reader, options.max_frame_bytes);
    if (reader.info().being_written) {
      std::fprintf(stderr, "kzd: note: %s is being written by another process; exporting its %s so far\n",
                   options.file.c_str(), Count(reader.frames().size(), "complete frame").c_str());
    } else if (!reader.info().closed) {
      std::fprintf(stderr, "kzd: note: %s was not closed; exporting its %s\n", options.file.c_str(),
                   Count(reader.frames().size(), "complete frame").c_str());
    }
    // Damage outside the frames (the header at the start, bytes after the
    // end) leaves every frame as it was: the export goes on, and says so.
    if (reader.missing_frames() == 0 && !reader.FileDamage().empty()) {
      std::fprintf(stderr,
                   "kzd: note: %s; the frames are exported as they verify (kzd repair mends the file)\n",
                   reader.FileDamage().c_str());
    }
    Progress progress(!options.quiet && isatty(STDERR_FILENO) == 1, static_cast<long long>(range.count));
    DamagedFrameFeed feed(reader, PolicyOf(options));
    const Exported exported = ExportFrames(
        range, feed, [&] { return MakeFormat(options, kind, reader.info(), png_names); }, progress);
    for (const std::string& line : feed.Report()) {
      std::fprintf(stderr, "kzd: %s\n", line.c_str());
    }
    if (StopSignal() == 0 && range.first + range.count == reader.frames().size()) {
      ReportMissingFrames(reader, PolicyOf(options), exported.frames);
    }
    if (StopSignal() != 0) {
      const std::string left_out = exported.left_out == 0 ? ""
                                                          : " (" + Count(exported.left_out, "more frame") +
                                                                " still in the encoder left out)";
      throw Interrupted(options.output + ": interrupted by " + SignalName(StopSignal()) + " after " +
                            Count(exported.frames, "frame") + left_out +
                            (exported.frames == 0 ? "; nothing written" : ""),
                        StopSignal());
    }
    if (exported.frames == 0) {
      throw Failure(options.output + ": " +
                    (range.count == 1 ? "the frame asked for is damaged"
                                      : "all " + Count(range.count, "frame") + " asked for are damaged") +
                    "; nothing written");
    }
    if (!options.quiet && options.output != "-") {
      std::printf("%s: %s exported as %s\n", options.output.c_str(), Count(exported.frames, "frame").c_str(),
                  KindName(kind));
    }
  } catch (const kzd::Error& e) {
    throw Failure(e.what());
  }
  return 0;
}

}  // namespace kzd_tool
