// The frame path's speed, with its peers in the same run so that ratios
// between them hold however noisy the machine is:
//  - ConvertLine/*: one 1920-pixel line through ConvertLine422 and each row
//    variant this CPU runs;
//  - FieldLine/<variant>: one 1920-pixel host line into its video and alpha
//    lines, all in L1: the rows' arithmetic alone, without the memory;
//    FieldLine/libyuv does the same with libyuv's two calls;
//  - VTWrite/*: the exported entry point of a copy of the plug-in loaded as
//    a host loads it, beside a writer library that does nothing;
//  - Literal/*: the frame writer with the plain split and ConvertLine422;
//  - Libyuv/*: the same job done with libyuv (its integer coefficients give
//    other bytes: a speed peer only);
//  - Floor/*: every byte of the frame read once and every byte of the
//    planes written once, by copying, the least any path can move;
//  - PatternFloor/*: the frame writer itself with rows that copy instead of
//    converting: VTWrite's own walk, prefetches and stores (past the cache
//    where VTWrite's are) without the arithmetic;
//  - FrameWriter/<variant>/*: the frame writer forced to each row variant,
//    at 1920x1080 both ways and on fresh 3840x2160 frames.
// Every frame peer obtains and releases the plug-in's five buffers per
// frame and calls the writer, as VTWrite does. Names ending in /fresh take
// a different frame on every call from a ring several times larger than
// the last-level cache, so that each frame comes from memory, as a host's
// newly rendered frames do; the others convert one frame over and over,
// which stays in the cache.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "copy_floor.h"
#include "frame_buffers.h"
#include "frame_writer.h"
#include "host_frames.h"
#include "kzd_writer.h"
#include "line_converter.h"
#include "row_kernels.h"
#include "vt_entry.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(WIRLO_BENCH_LIBYUV)
#include <libyuv.h>
#endif

namespace {

struct FrameSize {
  const char* name;
  std::int32_t width;
  std::int32_t height;
};

constexpr FrameSize kSizes[] = {{"720x486", 720, 486}, {"1920x1080", 1920, 1080}, {"3840x2160", 3840, 2160}};
constexpr FrameSize kFullHd = kSizes[1];
constexpr FrameSize kUltraHd = kSizes[2];

char kFileName[] = "bench.kzd";

std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  wirlo_bench::FillRandom(bytes.data(), count, seed);
  return bytes;
}

std::size_t FrameBytes(FrameSize size) { return 4 * std::size_t(size.width) * std::size_t(size.height); }

enum class Frames { kReused, kFresh };

// The plug-in's own five per-call buffers, for the peers; a benchmark
// cannot go on without them.
struct FiveBuffers : wirlo::FrameBuffers {
  explicit FiveBuffers(FrameSize size) : pixels(std::size_t(size.width) * std::size_t(size.height)) {
    if (!Obtained(std::int64_t(pixels), size.width)) {
      std::abort();
    }
  }

  bool Write() const {
    return WriteKZDFile(kFileName, 0, odd_video, even_video, even_alpha, odd_alpha, nullptr, false);
  }

  std::size_t pixels;
};

void ConvertLine(benchmark::State& state, wirlo::ConvertRowFn convert) {
  constexpr std::int32_t kWidth = 1920;
  const std::vector<std::uint8_t> bgr = RandomBytes(3 * kWidth, 1);
  std::vector<std::uint8_t> uyvy(2 * kWidth);
  for (auto _ : state) {
    convert(uyvy.data(), bgr.data(), kWidth);
    benchmark::DoNotOptimize(uyvy.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kWidth);
}

void FieldLine(benchmark::State& state, wirlo::FieldLineFn line) {
  constexpr std::int32_t kWidth = 1920;
  const std::vector<std::uint8_t> bgra = RandomBytes(4 * kWidth, 2);
  std::vector<std::uint8_t> video(2 * kWidth);
  std::vector<std::uint8_t> alpha(kWidth);
  std::vector<std::uint8_t> scratch(3 * kWidth);
  for (auto _ : state) {
    line(bgra.data(), video.data(), alpha.data(), scratch.data(), kWidth);
    benchmark::DoNotOptimize(video.data());
    benchmark::DoNotOptimize(alpha.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kWidth);
}

// The process's page faults so far, minor and major.
double PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_minflt + usage.ru_majflt);
}

// Times `write_frame(pixels)` once per iteration, on one host frame or on
// a fresh one every time, and counts the page faults per frame.
template <typename WriteFrame>
void TimeFrames(benchmark::State& state, FrameSize size, Frames frames, WriteFrame write_frame) {
  wirlo_bench::HostFrames host_frames(
      FrameBytes(size), frames == Frames::kFresh ? wirlo_bench::FreshFrameCount(FrameBytes(size)) : 1);
  const double faults_before = PageFaults();
  for (auto _ : state) {
    if (!write_frame(host_frames.Next())) {
      state.SkipWithError("the frame was not written");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.counters["faults"] =
      benchmark::Counter(PageFaults() - faults_before, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * size.width * size.height);
}

bool FloorFrame(FrameSize size, const std::uint8_t* pixels) {
  const FiveBuffers buffers(size);
  benchmark::DoNotOptimize(wirlo_bench::CopyFloor(buffers, pixels, buffers.pixels));
  return buffers.Write();
}

// A field line without arithmetic: of the host line's 4 x width bytes the
// first half becomes the video line, the next quarter the alpha line, and
// the last quarter is read a cache line at a time.
template <typename Copy>
void CopyLine(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha, std::int32_t width,
              Copy copy) {
  constexpr std::size_t kCacheLineBytes = 64;
  const std::size_t pixels = std::size_t(width);
  copy(video, bgra, 2 * pixels);
  copy(alpha, bgra + 2 * pixels, pixels);
  std::uint8_t folded = 0;
  for (std::size_t offset = 3 * pixels; offset < 4 * pixels; offset += kCacheLineBytes) {
    folded = static_cast<std::uint8_t>(folded + bgra[offset]);
  }
  benchmark::DoNotOptimize(folded);
}

void CachedCopyLine(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha,
                    std::uint8_t* /*scratch*/, std::int32_t width) {
  CopyLine(bgra, video, alpha, width, std::memcpy);
}

#if defined(__SSE2__)
// Past the cache where the rows' streaming line would be, as it decides.
void StreamingCopyLine(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha,
                       std::uint8_t* /*scratch*/, std::int32_t width) {
  const bool aligned =
      (reinterpret_cast<std::uintptr_t>(video) % 64 | reinterpret_cast<std::uintptr_t>(alpha) % 32) == 0;
  if (!aligned) {
    CopyLine(bgra, video, alpha, width, std::memcpy);
    return;
  }
  CopyLine(bgra, video, alpha, width, [](std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
    std::memcpy(to + i, from + i, bytes - i);
  });
}

void EndStreamingCopies() { _mm_sfence(); }
#endif

// The rows VTWrite runs here, with their arithmetic taken out.
wirlo::RowKernels PatternRows() {
  wirlo::RowKernels rows{nullptr, nullptr, CachedCopyLine};
#if defined(__SSE2__)
  if (wirlo::FastestRows().streaming_line != nullptr) {
    rows.streaming_line = StreamingCopyLine;
    rows.end_streaming = EndStreamingCopies;
  }
#endif
  return rows;
}

#if defined(WIRLO_BENCH_LIBYUV)
// libyuv's two calls for one host line, as a field line's peer in L1.
void LibyuvFieldLine(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha,
                     std::uint8_t* /*scratch*/, std::int32_t width) {
  libyuv::ARGBToUYVY(bgra, 4 * width, video, 2 * width, width, 1);
  libyuv::ARGBExtractAlpha(bgra, 4 * width, alpha, width, width, 1);
}

// Each field is every other line from the top: a doubled, negative stride.
bool LibyuvFrame(FrameSize size, const std::uint8_t* pixels) {
  const FiveBuffers buffers(size);
  const int host_stride = 4 * size.width;
  const std::uint8_t* top = pixels + std::size_t(size.height - 1) * std::size_t(host_stride);
  const int field_lines = size.height / 2;
  libyuv::ARGBToUYVY(top, -2 * host_stride, buffers.even_video, 2 * size.width, size.width, field_lines);
  libyuv::ARGBToUYVY(top - host_stride, -2 * host_stride, buffers.odd_video, 2 * size.width, size.width,
                     field_lines);
  libyuv::ARGBExtractAlpha(top, -2 * host_stride, buffers.even_alpha, size.width, size.width, field_lines);
  libyuv::ARGBExtractAlpha(top - host_stride, -2 * host_stride, buffers.odd_alpha, size.width, size.width,
                           field_lines);
  return buffers.Write();
}
#endif

// VTWrite from a copy of the plug-in loaded the way a host loads it; its
// writer calls reach the no-op library this program links too.
VTWriteFn LoadPlugin() {
  void* plugin = dlopen(WIRLO_BENCH_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", WIRLO_BENCH_PLUGIN, dlerror());
    return nullptr;
  }
  return reinterpret_cast<VTWriteFn>(dlsym(plugin, "VTWrite"));
}

std::string Name(const std::string& what, FrameSize size, Frames frames) {
  return what + "/" + size.name + (frames == Frames::kFresh ? "/fresh" : "");
}

template <typename WriteFrame>
void RegisterFrames(const std::string& what, FrameSize size, Frames frames, WriteFrame write_frame) {
  benchmark::RegisterBenchmark(Name(what, size, frames).c_str(), [size, frames,
                                                                  write_frame](benchmark::State& state) {
    TimeFrames(state, size, frames, write_frame);
  })->Unit(benchmark::kMicrosecond);
}

void RegisterAll(VTWriteFn vt_write) {
  constexpr Frames kBoth[] = {Frames::kReused, Frames::kFresh};
  benchmark::RegisterBenchmark("ConvertLine/reference", ConvertLine, wirlo::ConvertLine422);
#if defined(WIRLO_BENCH_LIBYUV)
  benchmark::RegisterBenchmark("FieldLine/libyuv", FieldLine, LibyuvFieldLine);
#endif
  for (std::size_t i = 0; i < wirlo::kRowVariantCount; ++i) {
    const wirlo::RowVariant& variant = wirlo::kRowVariants[i];
    if (variant.runs_here()) {
      benchmark::RegisterBenchmark((std::string("ConvertLine/") + variant.name).c_str(), ConvertLine,
                                   variant.rows.convert);
      benchmark::RegisterBenchmark((std::string("FieldLine/") + variant.name).c_str(), FieldLine,
                                   variant.rows.line);
      const auto register_frames = [&variant](FrameSize size, Frames frames) {
        RegisterFrames(std::string("FrameWriter/") + variant.name, size, frames,
                       [&variant, size](const std::uint8_t* pixels) {
                         return wirlo::WriteFrame(variant.rows, kFileName, 0, size.width, size.height,
                                                  pixels) == 1;
                       });
      };
      for (const Frames frames : kBoth) {
        register_frames(kFullHd, frames);
      }
      // Where the planes are streamed on rows that can, and where a processor
      // without AVX-512 runs its own rows on frames that large.
      register_frames(kUltraHd, Frames::kFresh);
    }
  }

  const wirlo::RowKernels pattern_rows = PatternRows();
  for (const FrameSize size : kSizes) {
    for (const Frames frames : kBoth) {
      if (vt_write != nullptr) {
        RegisterFrames("VTWrite", size, frames, [vt_write, size](const std::uint8_t* pixels) {
          return vt_write(kFileName, 0, size.width, size.height, pixels) == 1;
        });
      }
#if defined(WIRLO_BENCH_LIBYUV)
      RegisterFrames("Libyuv", size, frames,
                     [size](const std::uint8_t* pixels) { return LibyuvFrame(size, pixels); });
#endif
      RegisterFrames("Floor", size, frames,
                     [size](const std::uint8_t* pixels) { return FloorFrame(size, pixels); });
      RegisterFrames("PatternFloor", size, frames, [size, pattern_rows](const std::uint8_t* pixels) {
        return wirlo::WriteFrame(pattern_rows, kFileName, 0, size.width, size.height, pixels) == 1;
      });
    }
    // Slow enough that the cache makes no difference worth the time.
    RegisterFrames("Literal", size, Frames::kReused, [size](const std::uint8_t* pixels) {
      return wirlo::WriteFrame(wirlo::kReferenceRows, kFileName, 0, size.width, size.height, pixels) == 1;
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RegisterAll(LoadPlugin());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
