// kzd write: a host that feeds frames from a source through the plug-in.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "commands/commands.h"
#include "commands/frame_sink.h"
#include "commands/plugin.h"
#include "commands/timing_summary.h"
#include "inputs/read_ahead.h"
#include "inputs/video_input.h"
#include "inputs/write_input.h"
#include "kzd_picture_defaults.h"
#include "kzd_timing.h"
#include "support/count.h"
#include "support/errors.h"
#include "support/file_extension.h"
#include "support/memory_limits.h"
#include "support/overwrite_policy.h"
#include "support/progress.h"
#include "support/same_file.h"
#include "support/stop_signals.h"
#include "timing/picture_timing.h"

namespace kzd_tool {
namespace {

// Frames piped in are what is meant; a terminal would only be waited on.
void RefuseTerminalInput(const WriteInput& input) {
  const bool raw = input.kind == InputKind::kRawBgra || input.kind == InputKind::kRawUyvy;
  if (raw && input.path == "-" && isatty(STDIN_FILENO) == 1) {
    throw UsageError(
        "--raw: standard input is a terminal, not frames; pipe them in, as in\n"
        "  ffmpeg -i in.mov -pix_fmt bgra -f rawvideo - | kzd write out.kzd --raw 1920x1080 -");
  }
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
void ReadFirstFrame(FrameSource& source, std::uint8_t* frame, const WriteInput& input,
                    const std::string& output) {
  // Raw input from a pipe shows what it is only as it is read: its first
  // bytes go to the frame's first line in the input's order, cleared first
  // so that a frame cut short is told by what came.
  const bool raw = input.kind == InputKind::kRawBgra || input.kind == InputKind::kRawUyvy;
  const bool bgra = source.layout() == FrameLayout::kBgra;
  const std::size_t line_bytes = (bgra ? 4 : 2) * std::size_t(source.width());
  std::uint8_t* const first_line = bgra ? frame + (std::size_t(source.height()) - 1) * line_bytes : frame;
  std::memset(first_line, 0, line_bytes);
  const auto refuse_video = [&] {
    if (raw) {
      RefuseVideoInput(input.path, first_line, line_bytes, output);
    }
  };
  bool got = false;
  try {
    got = source.Next(frame);
  } catch (const Failure& e) {
    refuse_video();
    throw Failure("frame 0: " + std::string(e.what()) + "; " + output + " was not created");
  }
  if (!got && StopSignal() != 0) {
    StoppedBeforeCreating(output);
  }
  if (!got) {
    const std::string name = raw ? InputName(input) : "the input";
    throw Failure("no frame to write: " + name + " holds none; " + output + " was not created");
  }
  refuse_video();
}

// The inputs' extensions: an output named so is an input whose output name
// was forgotten (kzd write shot_0001.png shot_0002.png, kzd write render.mov).
// Told by name alone: the video module is not loaded for this.
void RefuseOutputNamedLikeAnInput(const std::string& output) {
  const std::string extension = Extension(output);
  for (const char* input : {".png", ".bgra", ".raw", ".y4m", ".uyvy", ".yuv"}) {
    if (extension == input) {
      throw UsageError("the output '" + output + "' is named like an input (" + input +
                       "); the KZD file to write comes first: kzd write OUT.kzd INPUT...");
    }
  }
  if (IsVideoExtension(extension)) {
    throw UsageError("the output '" + output + "' is named like a video file (" + extension +
                     "); the KZD file to write comes first: kzd write OUT.kzd INPUT...");
  }
}

// Opening the output truncates it, so it must be none of the files actually
// read: the expanded PNG files, the raw or video file, or what standard
// input is.
void RefuseOutputAmongInputs(const std::string& output, const WriteInput& input) {
  std::vector<NamedFile> inputs;
  for (const std::string& file : input.png_files) {
    inputs.push_back({file});
  }
  if (!input.path.empty()) {
    inputs.push_back({input.path, STDIN_FILENO});
  }
  RefuseOutputAmongInputs(NamedFile{output}, inputs);
}

// The timing goes into the header after the file is opened and before the
// first frame. When it cannot, the file is closed with no frame rather than
// written without what was asked for.
void StoreTiming(FrameSink& sink, std::string& name, const KZDPictureTiming& timing) {
  const std::string failure = sink.SetTiming(name, timing);
  if (failure.empty()) {
    return;
  }
  const std::string close_failure = sink.Close(name);
  if (!close_failure.empty()) {
    throw Failure(name + ": " + failure + "; then " + close_failure);
  }
  throw Failure(name + ": " + failure + " (closed with no frame)");
}

}  // namespace

int RunWrite(const WriteOptions& options) {
  RefuseOutputNamedLikeAnInput(options.output);
  const WriteInput input = ChooseInput(options);
  const KZDPictureTiming given = ParseTimingOptions(options.rate, options.sar, options.field_order);
  // Without them (and a video stream's) the file stores no timing, as from
  // any host of the plug-in.
  const bool timing_given = !(options.rate.empty() && options.sar.empty() && options.field_order.empty());
  RefuseTerminalInput(input);
  RefuseOutputAmongInputs(options.output, input);
  AllowOverwrite({options.output}, options.overwrite);
  const std::unique_ptr<FrameSource> source = OpenInput(input, options);
  const std::int32_t width = source->width();
  const std::int32_t height = source->height();
  const FrameLayout layout = source->layout();
  const std::uint64_t frame_bytes = FrameBytes(layout, width, height);
  const std::string size_text = std::to_string(width) + "x" + std::to_string(height);
  CheckFrameBytes(frame_bytes, options.max_frame_bytes, "a " + size_text + " frame");
  // 4:2:2 stores pixels in pairs: the last of an odd line has none and is
  // stored black, as every KZD file does it. Said even with -q, as a loss.
  if (width % 2 != 0) {
    std::fprintf(stderr,
                 "kzd: note: %s is %d pixels wide, an odd width: the last pixel of every line is stored "
                 "black (4:2:2 holds whole pixel pairs)\n",
                 InputName(input).c_str(), width);
  }
  const std::unique_ptr<FrameSink> sink = OpenSink(layout, options.plugin);
  if (timing_given && !sink->stores_timing()) {
    throw Failure(
        "the plug-in's writer library cannot store picture timing (it has no SetKZDPictureTiming); "
        "write without --rate, --sar and --field-order, and give them to kzd export");
  }
  // VTWrite obtains its five buffers (3 x width x height + 3 x width bytes)
  // and frees them on every call; at 1920x1080 faulting them in afresh costs
  // more than the conversion itself (docs/performance.md).
  KeepFreedMemory(2 * Plugin::WorkingBytes(width, height));
  FrameBuffer frame = AllocateFrameBuffer(frame_bytes, "the " + size_text + " frame buffer");
  // The alpha planes of a source without alpha: opaque, as the plug-in
  // stores them for frames without it. Sources never write them.
  const auto opaque = [&](std::uint8_t* frame) {
    if (layout == FrameLayout::kFields && !source->has_alpha()) {
      std::uint8_t* const alpha = FieldPlanesOf(frame, width, height).even_alpha;
      std::memset(alpha, 255, frame_bytes - std::size_t(alpha - frame));
    }
  };
  opaque(frame.get());
  ReadFirstFrame(*source, frame.get(), input, options.output);
  // The second buffer only once the input has shown it holds a whole frame.
  FrameBuffer ahead = AllocateFrameBuffer(frame_bytes, "the read-ahead frame buffer");
  opaque(ahead.get());

  std::string name = options.output;
  if (StopSignal() != 0) {
    StoppedBeforeCreating(name);
  }
  const std::string open_failure = sink->Open(name, width, height, options.depth);
  if (!open_failure.empty()) {
    throw Failure(open_failure);
  }
  // The input's own timing (a video stream's), each part the command line
  // gives replaced. A writer that stores none gets only what was asked for,
  // which was refused above.
  const KZDPictureTiming from_source = source->timing();
  const KZDPictureTiming timing = kzd::Overridden(from_source, given);
  const bool timing_known = timing.rate_num != 0 || timing.sar_num != 0 || timing.field_order != 0;
  if (sink->stores_timing() && timing_known) {
    StoreTiming(*sink, name, timing);
  }
  const long long expected = ExpectedFrames(*source, options.frames);
  Progress progress(!options.quiet && isatty(STDERR_FILENO) == 1, expected);
  std::uint64_t written = 0;
  std::string failure;
  try {
    // The next frame is read on the reader's thread while this one is
    // converted and written. Its read is always waited for before the loop
    // goes on or ends, and what it threw surfaces here when that frame is
    // due, so frames and failures keep their order.
    ReadAhead reader(*source);
    bool more = StopSignal() == 0;
    while (more) {
      if (written > UINT32_MAX) {
        failure = "frame " + std::to_string(written) + ": its number does not fit the frame's 32-bit tag";
        break;
      }
      const bool last = options.frames >= 0 && std::int64_t(written) + 1 >= options.frames;
      if (!last) {
        reader.Start(ahead.get());
      }
      const std::string write_failure = sink->Write(name, std::uint32_t(written), frame.get());
      if (!write_failure.empty()) {
        failure = "frame " + std::to_string(written) + ": " + write_failure;
        break;
      }
      progress.Update(++written);
      if (StopSignal() != 0) {
        break;
      }
      more = !last && reader.Wait();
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

  const std::string close_failure = sink->Close(name);
  const std::string kept = Count(written, "frame");
  if (!close_failure.empty()) {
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
    std::printf("%s: %s of %dx%d, depth %d%s%s\n%s\n", name.c_str(), kept.c_str(), width, height,
                options.depth, layout == FrameLayout::kFields ? ", the 4:2:2 planes stored as they came" : "",
                remarks.empty() ? "" : ("; " + remarks).c_str(),
                TimingSummary(sink->stores_timing() ? from_source : KZDPictureTiming{}, given, width, height)
                    .c_str());
  }
  return 0;
}

}  // namespace kzd_tool
