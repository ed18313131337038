// The frame path's speed, with its peers in the same run so that ratios
// between them hold however noisy the machine is:
//  - ConvertLine/*: one 1920-pixel line through ConvertLine422 and each row
//    variant this CPU runs;
//  - VTWrite/*: the exported entry point of a copy of the plug-in loaded as
//    a host loads it, beside a writer library that does nothing;
//  - Literal/*: the frame writer with the plain split and ConvertLine422;
//  - Libyuv/*: the same job done with libyuv (its integer coefficients give
//    other bytes: a speed peer only);
//  - Memcpy/*: the same buffers filled by copying from the frame, the floor;
//  - FrameWriter/<variant>/*: the frame writer forced to each row variant.
// Every frame peer obtains and releases the plug-in's five buffers per
// frame and calls the writer, as VTWrite does.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame_buffers.h"
#include "frame_writer.h"
#include "kzd_writer.h"
#include "line_converter.h"
#include "row_kernels.h"
#include "vt_entry.h"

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

char kFileName[] = "bench.kzd";

// Random bytes: the path does not branch on pixel values, and random ones
// keep the memory system from seeing a pattern.
void FillRandom(std::uint8_t* bytes, std::size_t count, std::uint32_t seed) {
  std::mt19937 engine(seed);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(engine());
  }
}

std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  FillRandom(bytes.data(), count, seed);
  return bytes;
}

// A host frame mapped outside the heap. Freeing a block as large as a frame
// through malloc raises glibc's dynamic mmap and trim thresholds above the
// plug-in's plane sizes, after which the planes would never be faulted in
// again, and the default allocator's cost would not show.
class HostFrame {
 public:
  explicit HostFrame(FrameSize size) : bytes_(4 * std::size_t(size.width) * std::size_t(size.height)) {
    void* mapping = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
      std::abort();
    }
    pixels_ = static_cast<std::uint8_t*>(mapping);
    FillRandom(pixels_, bytes_, 2);
  }
  ~HostFrame() { munmap(pixels_, bytes_); }
  HostFrame(const HostFrame&) = delete;
  HostFrame& operator=(const HostFrame&) = delete;

  const std::uint8_t* pixels() const { return pixels_; }

 private:
  std::size_t bytes_;
  std::uint8_t* pixels_ = nullptr;
};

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

// Times `write_frame(pixels)` once per iteration on one host frame.
template <typename WriteFrame>
void Frames(benchmark::State& state, FrameSize size, WriteFrame write_frame) {
  const HostFrame frame(size);
  for (auto _ : state) {
    if (!write_frame(frame.pixels())) {
      state.SkipWithError("the frame was not written");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * size.width * size.height);
}

bool MemcpyFrame(FrameSize size, const std::uint8_t* pixels) {
  const FiveBuffers buffers(size);
  const std::size_t n = buffers.pixels;
  std::memcpy(buffers.odd_video, pixels, n);
  std::memcpy(buffers.even_video, pixels + n, n);
  std::memcpy(buffers.even_alpha, pixels + 2 * n, n / 2);
  std::memcpy(buffers.odd_alpha, pixels + 2 * n + n / 2, n / 2);
  return buffers.Write();
}

#if defined(WIRLO_BENCH_LIBYUV)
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

std::string Name(const char* what, FrameSize size) { return std::string(what) + "/" + size.name; }

void RegisterAll(VTWriteFn vt_write) {
  benchmark::RegisterBenchmark("ConvertLine/reference", ConvertLine, wirlo::ConvertLine422);
  for (std::size_t i = 0; i < wirlo::kRowVariantCount; ++i) {
    const wirlo::RowVariant& variant = wirlo::kRowVariants[i];
    if (variant.runs_here()) {
      benchmark::RegisterBenchmark((std::string("ConvertLine/") + variant.name).c_str(), ConvertLine,
                                   variant.rows.convert);
      benchmark::RegisterBenchmark(
          Name((std::string("FrameWriter/") + variant.name).c_str(), kFullHd).c_str(),
          [&variant](benchmark::State& state) {
            Frames(state, kFullHd, [&variant](const std::uint8_t* pixels) {
              return wirlo::WriteFrame(variant.rows, kFileName, 0, kFullHd.width, kFullHd.height, pixels) ==
                     1;
            });
          })
          ->Unit(benchmark::kMicrosecond);
    }
  }

  for (const FrameSize size : kSizes) {
    if (vt_write != nullptr) {
      benchmark::RegisterBenchmark(Name("VTWrite", size).c_str(), [vt_write, size](benchmark::State& state) {
        Frames(state, size, [vt_write, size](const std::uint8_t* pixels) {
          return vt_write(kFileName, 0, size.width, size.height, pixels) == 1;
        });
      })->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(Name("Literal", size).c_str(), [size](benchmark::State& state) {
      Frames(state, size, [size](const std::uint8_t* pixels) {
        return wirlo::WriteFrame(wirlo::kReferenceRows, kFileName, 0, size.width, size.height, pixels) == 1;
      });
    })->Unit(benchmark::kMicrosecond);
#if defined(WIRLO_BENCH_LIBYUV)
    benchmark::RegisterBenchmark(Name("Libyuv", size).c_str(), [size](benchmark::State& state) {
      Frames(state, size, [size](const std::uint8_t* pixels) { return LibyuvFrame(size, pixels); });
    })->Unit(benchmark::kMicrosecond);
#endif
    benchmark::RegisterBenchmark(Name("Memcpy", size).c_str(), [size](benchmark::State& state) {
      Frames(state, size, [size](const std::uint8_t* pixels) { return MemcpyFrame(size, pixels); });
    })->Unit(benchmark::kMicrosecond);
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
