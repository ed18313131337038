// kzd write: a host that feeds frames from a source through the plug-in.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <vector>

#include "commands/commands.h"
#include "commands/plugin.h"
#include "exports/format_choice.h"
#include "inputs/pattern_source.h"
#include "inputs/png_source.h"
#include "inputs/raw_source.h"
#include "inputs/video_input.h"
#include "kzd_timing.h"
#include "picture_defaults.h"
#include "support/count.h"
#include "support/errors.h"
#include "support/file_extension.h"
#include "support/memory_limits.h"
#include "support/overwrite_policy.h"
#include "support/progress.h"
#include "support/same_file.h"
#include "support/stop_signals.h"
#include "timing/picture_timing.h"
#include "video/video_library.h"

namespace kzd_tool {
namespace {

constexpr long long kPatternFrames = 50;

// Frames piped in are what is meant; a terminal would only be waited on.
void RefuseTerminalInput(const std::string& path) {
  if (path == "-" && isatty(STDIN_FILENO) == 1) {
    throw UsageError(
        "--raw: standard input is a terminal, not frames; pipe them in, as in\n"
        "  ffmpeg -i in.mov -pix_fmt bgra -f rawvideo - | kzd write out.kzd --raw 1920x1080 -");
  }
}

// "-" among several PNG inputs: standard input is one input, a video stream
// when it is the only one, or raw frames of a size given.
void RefuseStandardInputAsPng(const std::vector<std::string>& png_inputs) {
  if (std::find(png_inputs.begin(), png_inputs.end(), "-") != png_inputs.end()) {
    throw UsageError(
        "standard input (-) is read as a video stream when it is the only input, or as raw BGRA "
        "frames of a size given with --raw WxH -, never among PNG files");
  }
}

// The command line lets through one input at most; the pattern is the default.
std::unique_ptr<FrameSource> OpenSource(const WriteOptions& options, std::vector<std::string> png_files) {
  if (IsVideoInput(options.png_inputs)) {
    return Video().open_source(options.png_inputs[0]);
  }
  if (!png_files.empty()) {
    RefuseVideoFile(png_files.front(), options.output);
    return PngSource::Open(std::move(png_files), options.max_png_pixels);
  }
  if (!options.raw.empty()) {
    const FrameSize size = ParseFrameSize(options.raw[0], "--raw");
    RefuseTerminalInput(options.raw[1]);
    RefuseVideoFile(options.raw[1], options.output);
    return std::make_unique<RawSource>(size, options.raw[1]);
  }
  return std::make_unique<PatternSource>(ParseFrameSize(options.size, "--size"),
                                         options.frames < 0 ? kPatternFrames : options.frames);
}

// How many frames progress counts towards: what the source knows, within
// --frames.
long long ExpectedFrames(const FrameSource& source, long long most) {
  if (most < 0) {
    return source.total();
  }
  return source.total() < 0 ? most : std::min(source.total(), most);
}

[[noreturn]] void StoppedBeforeCreating(const std::string& output) {
  throw Interrupted("interrupted by " + SignalName(StopSignal()) + " before " + output + " was created",
                    StopSignal());
}

// The first frame is read before the file is created, so that input that
// holds no frame leaves no empty file behind and fails instead.
void ReadFirstFrame(FrameSource& source, std::uint8_t* frame, const WriteOptions& options) {
  // Raw input from a pipe shows what it is only as it is read: its first
  // bytes go to the frame's first line in the input's order, the bottom line
  // here, cleared first so that a frame cut short is told by what came.
  const std::size_t line_bytes = 4 * std::size_t(source.width());
  std::uint8_t* const first_line = frame + (std::size_t(source.height()) - 1) * line_bytes;
  std::memset(first_line, 0, line_bytes);
  const auto refuse_video = [&] {
    if (!options.raw.empty()) {
      RefuseVideoInput(options.raw[1], first_line, line_bytes, options.output);
    }
  };
  bool got = false;
  try {
    got = source.Next(frame);
  } catch (const Failure& e) {
    refuse_video();
    throw Failure("frame 0: " + std::string(e.what()) + "; " + options.output + " was not created");
  }
  if (!got && StopSignal() != 0) {
    StoppedBeforeCreating(options.output);
  }
  if (!got) {
    const std::string input = options.raw.empty()     ? "the input"
                              : options.raw[1] == "-" ? "standard input"
                                                      : options.raw[1];
    throw Failure("no frame to write: " + input + " holds none; " + options.output + " was not created");
  }
  refuse_video();
}

// The inputs' extensions: an output named so is an input whose output name
// was forgotten (kzd write shot_0001.png shot_0002.png, kzd write render.mov).
void RefuseOutputNamedLikeAnInput(const std::string& output) {
  const std::string extension = Extension(output);
  for (const char* input : {".png", ".bgra", ".raw", ".y4m"}) {
    if (extension == input) {
      throw UsageError("the output '" + output + "' is named like an input (" + input +
                       "); the KZD file to write comes first: kzd write OUT.kzd INPUT...");
    }
  }
  if (extension != ".kzd" && !VideoContainer("", output).empty()) {
    throw UsageError("the output '" + output + "' is named like a video file (" + extension +
                     "); the KZD file to write comes first: kzd write OUT.kzd INPUT...");
  }
}

// Opening the output truncates it, so it must be none of the files actually
// read: the expanded PNG files, the raw file, or what standard input is.
void RefuseOutputAmongInputs(const WriteOptions& options, const std::vector<std::string>& png_files) {
  std::vector<NamedFile> inputs;
  for (const std::string& file : png_files) {
    inputs.push_back({file});
  }
  if (!options.raw.empty()) {
    inputs.push_back({options.raw[1], STDIN_FILENO});
  }
  if (IsVideoInput(options.png_inputs)) {
    inputs.push_back({options.png_inputs[0], STDIN_FILENO});
  }
  RefuseOutputAmongInputs(NamedFile{options.output}, inputs);
}

// The timing goes into the header after VTOpen and before the first frame.
// When it cannot, the file is closed with no frame rather than written
// without what was asked for.
void StoreTiming(const Plugin& plugin, std::string& name, const KZDPictureTiming& timing) {
  if (plugin.set_timing(name.c_str(), &timing) == 1) {
    return;
  }
  const std::string reason = "storing the picture timing failed" + plugin.WriterReason();
  if (plugin.close(name.data()) != 1) {
    throw Failure(name + ": " + reason + "; then VTClose failed" + plugin.WriterReason());
  }
  throw Failure(name + ": " + reason + " (closed with no frame)");
}

}  // namespace

int RunWrite(const WriteOptions& options) {
  RefuseOutputNamedLikeAnInput(options.output);
  if (!IsVideoInput(options.png_inputs)) {
    RefuseStandardInputAsPng(options.png_inputs);
  }
  const KZDPictureTiming given = ParseTimingOptions(options.rate, options.sar, options.field_order);
  // Without them (and a video stream's) the file stores no timing, as from
  // any host of the plug-in.
  const bool timing_given = !(options.rate.empty() && options.sar.empty() && options.field_order.empty());
  std::vector<std::string> png_files =
      options.png_inputs.empty() || IsVideoInput(options.png_inputs)
          ? std::vector<std::string>{}
          : PngSource::Files(options.png_inputs, options.frames, options.allow_gaps);
  RefuseOutputAmongInputs(options, png_files);
  AllowOverwrite({options.output}, options.overwrite);
  const std::unique_ptr<FrameSource> source = OpenSource(options, std::move(png_files));
  const std::int32_t width = source->width();
  const std::int32_t height = source->height();
  const std::uint64_t frame_bytes = 4 * std::uint64_t(width) * std::uint64_t(height);
  const std::string size_text = std::to_string(width) + "x" + std::to_string(height);
  CheckFrameBytes(frame_bytes, options.max_frame_bytes, "a " + size_text + " frame");
  const Plugin plugin(options.plugin.empty() ? Plugin::DefaultPath() : options.plugin);
  if (timing_given && plugin.set_timing == nullptr) {
    throw Failure(
        "the plug-in's writer library cannot store picture timing (it has no SetKZDPictureTiming); "
        "write without --rate, --sar and --field-order, and give them to kzd export");
  }
  // VTWrite obtains its five buffers (3 x width x height + 3 x width bytes)
  // and frees them on every call; at 1920x1080 faulting them in afresh costs
  // more than the conversion itself (docs/performance.md).
  KeepFreedMemory(2 * Plugin::WorkingBytes(width, height));
  FrameBuffer frame = AllocateFrameBuffer(frame_bytes, "the " + size_text + " frame buffer");
  ReadFirstFrame(*source, frame.get(), options);
  // The second buffer only once the input has shown it holds a whole frame.
  FrameBuffer ahead = AllocateFrameBuffer(frame_bytes, "the read-ahead frame buffer");

  std::string name = options.output;
  if (StopSignal() != 0) {
    StoppedBeforeCreating(name);
  }
  if (plugin.open(name.data(), width, height, options.depth) != 1) {
    throw Failure("VTOpen(" + name + ", " + std::to_string(width) + ", " + std::to_string(height) + ", " +
                  std::to_string(options.depth) + ") failed" + plugin.WriterReason());
  }
  // The input's own timing (a video stream's), each part the command line
  // gives replaced. A writer that stores none gets only what was asked for,
  // which was refused above.
  const KZDPictureTiming timing = kzd::Overridden(source->timing(), given);
  const bool timing_known = timing.rate_num != 0 || timing.sar_num != 0 || timing.field_order != 0;
  if (plugin.set_timing != nullptr && timing_known) {
    StoreTiming(plugin, name, timing);
  }
  const long long expected = ExpectedFrames(*source, options.frames);
  Progress progress(!options.quiet && isatty(STDERR_FILENO) == 1, expected);
  std::uint64_t written = 0;
  std::string failure;
  try {
    // The next frame is read on another thread while the plug-in converts and
    // writes this one. Its read is always waited for before the loop goes on
    // or ends, and what it threw surfaces here when that frame is due, so
    // frames and failures keep their order.
    bool more = StopSignal() == 0;
    while (more) {
      if (written > UINT32_MAX) {
        failure = "frame " + std::to_string(written) + ": its number does not fit the frame's 32-bit tag";
        break;
      }
      const bool last = options.frames >= 0 && std::int64_t(written) + 1 >= options.frames;
      std::future<bool> next = std::async(
          std::launch::async, [&source, last, into = ahead.get()] { return !last && source->Next(into); });
      if (plugin.write(name.data(), std::uint32_t(written), width, height, frame.get()) != 1) {
        failure = "frame " + std::to_string(written) + ": VTWrite failed" +
                  plugin.WriteFailureReason(width, height);
        break;
      }
      progress.Update(++written);
      if (StopSignal() != 0) {
        break;
      }
      more = next.get();
      frame.swap(ahead);
    }
  } catch (const Failure& e) {
    failure = "frame " + std::to_string(written) + ": " + e.what();
  } catch (const std::bad_alloc&) {
    failure = "frame " + std::to_string(written) + ": out of memory";
  }
  const int stop_signal = StopSignal();
  if (stop_signal != 0 && failure.empty()) {
    failure = "interrupted by " + SignalName(stop_signal);
  }
  progress.Finish(written);

  const bool closed = plugin.close(name.data()) == 1;
  const std::string kept = Count(written, "frame");
  if (!closed) {
    const std::string close_failure = "VTClose failed" + plugin.WriterReason();
    throw Failure(failure.empty() ? name + ": " + close_failure
                                  : name + ": " + failure + "; then " + close_failure + " (" + kept +
                                        " written; kzd info recovers them)");
  }
  if (stop_signal != 0) {
    throw Interrupted(name + ": " + failure + " (closed with " + kept + ")", stop_signal);
  }
  if (!failure.empty()) {
    throw Failure(name + ": " + failure + " (closed with " + kept + ")");
  }
  if (!options.quiet) {
    const std::string remarks = source->Remarks();
    std::printf("%s: %s of %dx%d, depth %d%s\n", name.c_str(), kept.c_str(), width, height, options.depth,
                remarks.empty() ? "" : ("; " + remarks).c_str());
  }
  return 0;
}

}  // namespace kzd_tool
