// kzd write: a host that feeds frames from a source through the plug-in.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <vector>

#include "commands/commands.h"
#include "commands/plugin.h"
#include "inputs/pattern_source.h"
#include "inputs/png_source.h"
#include "inputs/raw_source.h"
#include "support/count.h"
#include "support/errors.h"
#include "support/progress.h"
#include "support/same_file.h"

namespace kzd_tool {
namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int /*signal*/) { interrupted = 1; }

// An interrupt ends the loop after the current frame, so that the file is
// still closed; restarted reads keep a raw source from failing on it.
void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

constexpr long long kPatternFrames = 50;

// Frames piped in are what is meant; a terminal would only be waited on.
void RefuseTerminalInput(const std::string& path) {
  if (path == "-" && isatty(STDIN_FILENO) == 1) {
    throw UsageError(
        "--raw: standard input is a terminal, not frames; pipe them in, as in\n"
        "  ffmpeg -i in.mov -pix_fmt bgra -f rawvideo - | kzd write out.kzd --raw 1920x1080 -");
  }
}

// The command line lets through one input at most; the pattern is the default.
std::unique_ptr<FrameSource> OpenSource(const WriteOptions& options) {
  if (!options.png_inputs.empty()) {
    return PngSource::Open(options.png_inputs, options.frames, options.allow_gaps);
  }
  if (!options.raw.empty()) {
    const FrameSize size = ParseFrameSize(options.raw[0], "--raw");
    RefuseTerminalInput(options.raw[1]);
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

// The first frame is read before the file is created, so that input that
// holds no frame leaves no empty file behind and fails instead.
void ReadFirstFrame(FrameSource& source, std::uint8_t* frame, const WriteOptions& options) {
  bool got = false;
  try {
    got = source.Next(frame);
  } catch (const Failure& e) {
    throw Failure("frame 0: " + std::string(e.what()) + "; " + options.output + " was not created");
  }
  if (!got) {
    const std::string input = options.raw.empty()     ? "the input"
                              : options.raw[1] == "-" ? "standard input"
                                                      : options.raw[1];
    throw Failure("no frame to write: " + input + " holds none; " + options.output + " was not created");
  }
}

// VTWrite obtains its five buffers (3 x width x height + 3 x width bytes) and
// frees them on every call. With glibc's defaults that memory goes back to
// the kernel after each frame and the next one faults it in again page by
// page, which at 1920x1080 costs more than the conversion itself
// (docs/performance.md). So the buffers come from the heap, never fresh
// mappings, and the heap is not trimmed below twice their size.
void KeepFreedFrameMemory(std::int32_t width, std::int32_t height) {
  // glibc refuses mmap thresholds above 32 MiB; one video plane, the largest
  // buffer, stays below that up to 33 megapixels.
  constexpr std::int64_t kMostMmapThreshold = std::int64_t{32} << 20;
  const std::int64_t buffers = 3 * std::int64_t{width} * height + 3 * std::int64_t{width};
  mallopt(M_MMAP_THRESHOLD, int(std::min(2 * buffers, kMostMmapThreshold)));
  mallopt(M_TRIM_THRESHOLD, int(std::min<std::int64_t>(2 * buffers, INT_MAX)));
}

// Opening the output truncates it, so it must not be one of the inputs.
void RefuseOutputAmongInputs(const WriteOptions& options) {
  std::vector<std::string> inputs = options.png_inputs;
  if (!options.raw.empty()) {
    inputs.push_back(options.raw[1]);
  }
  for (const std::string& input : inputs) {
    if (SameFile(input, options.output)) {
      throw UsageError("'" + options.output + "' is also an input; writing it would destroy it");
    }
  }
}

}  // namespace

int RunWrite(const WriteOptions& options) {
  // A file-size limit then fails the writer's write with EFBIG instead of
  // killing the process with the file left unclosed.
  std::signal(SIGXFSZ, SIG_IGN);
  RefuseOutputAmongInputs(options);
  const std::unique_ptr<FrameSource> source = OpenSource(options);
  const Plugin plugin(options.plugin.empty() ? Plugin::DefaultPath() : options.plugin);
  const std::int32_t width = source->width();
  const std::int32_t height = source->height();
  KeepFreedFrameMemory(width, height);
  std::vector<std::uint8_t> frame(4 * std::size_t(width) * std::size_t(height));
  std::vector<std::uint8_t> ahead(frame.size());

  ReadFirstFrame(*source, frame.data(), options);

  std::string name = options.output;
  if (plugin.open(name.data(), width, height, options.depth) != 1) {
    throw Failure("VTOpen(" + name + ", " + std::to_string(width) + ", " + std::to_string(height) + ", " +
                  std::to_string(options.depth) + ") failed" + plugin.WriterReason());
  }
  CatchInterrupts();
  const long long expected = ExpectedFrames(*source, options.frames);
  Progress progress(!options.quiet && isatty(STDERR_FILENO) == 1, expected);
  std::uint64_t written = 0;
  std::string failure;
  try {
    // The next frame is read on another thread while the plug-in converts and
    // writes this one. Its read is always waited for before the loop goes on
    // or ends, and what it threw surfaces here when that frame is due, so
    // frames and failures keep their order.
    bool more = interrupted == 0;
    while (more) {
      if (written > UINT32_MAX) {
        failure = "frame " + std::to_string(written) + ": its number does not fit the frame's 32-bit tag";
        break;
      }
      const bool last = options.frames >= 0 && std::int64_t(written) + 1 >= options.frames;
      std::future<bool> next = std::async(
          std::launch::async, [&source, last, into = ahead.data()] { return !last && source->Next(into); });
      if (plugin.write(name.data(), std::uint32_t(written), width, height, frame.data()) != 1) {
        failure = "frame " + std::to_string(written) + ": VTWrite failed" + plugin.WriterReason();
        break;
      }
      progress.Update(++written);
      if (interrupted != 0) {
        break;
      }
      more = next.get();
      frame.swap(ahead);
    }
  } catch (const Failure& e) {
    failure = "frame " + std::to_string(written) + ": " + e.what();
  }
  if (interrupted != 0 && failure.empty()) {
    failure = "interrupted";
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
  if (!failure.empty()) {
    throw Failure(name + ": " + failure + " (closed with " + kept + ")");
  }
  if (!options.quiet) {
    std::printf("%s: %s of %dx%d, depth %d\n", name.c_str(), kept.c_str(), width, height, options.depth);
  }
  return 0;
}

}  // namespace kzd_tool
