// The least any frame path can do, for the benchmarks to measure against:
// every byte of the frame read once and every byte of the planes written
// once. The planes hold 3 bytes a pixel and the frame 4: the first three
// quarters of the frame are copied into the planes, and the last quarter is
// read a cache line at a time, which brings in every byte of it.
#ifndef WIRLO_BENCH_COPY_FLOOR_H
#define WIRLO_BENCH_COPY_FLOOR_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame_buffers.h"

namespace wirlo_bench {

// Returns a byte folded from the last quarter, for the caller to keep, so
// that its reads are not left out.
inline std::uint8_t CopyFloor(const wirlo::FrameBuffers& buffers, const std::uint8_t* frame,
                              std::size_t pixels) {
  constexpr std::size_t kCacheLineBytes = 64;
  const std::size_t n = pixels;
  std::memcpy(buffers.odd_video, frame, n);
  std::memcpy(buffers.even_video, frame + n, n);
  std::memcpy(buffers.even_alpha, frame + 2 * n, n / 2);
  std::memcpy(buffers.odd_alpha, frame + 2 * n + n / 2, n / 2);
  std::uint8_t folded = 0;
  for (std::size_t offset = 3 * n; offset < 4 * n; offset += kCacheLineBytes) {
    folded = static_cast<std::uint8_t>(folded + frame[offset]);
  }
  return folded;
}

}  // namespace wirlo_bench

#endif  // WIRLO_BENCH_COPY_FLOOR_H
