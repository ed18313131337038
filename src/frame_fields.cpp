#include "frame_fields.h"

#include <cstddef>

namespace wirlo {
namespace {

// A host renders every frame anew, so its lines come from memory, not from
// the cache. Each line is converted in segments, and before each one the
// same stretch of the line converted kLinesAhead lines later is requested,
// so that it is on its way while this one is converted; left to the
// hardware prefetchers, fresh frames took over a third longer. Two lines
// ahead measured best. The host's lines are walked upwards through memory,
// the bottom picture line first, which measured faster than the picture's
// own order; no caller can tell in which order one call fills its planes.
constexpr std::int32_t kSegmentPixels = 256;  // 1 KiB of host pixels, even so pairs stay whole
constexpr std::int32_t kLinesAhead = 2;
constexpr std::size_t kCacheLineBytes = 64;

void Prefetch(const unsigned char* bytes, std::size_t count) {
  for (std::size_t offset = 0; offset < count; offset += kCacheLineBytes) {
    __builtin_prefetch(bytes + offset);
  }
}

// `ahead` is the host line to request, or null near the frame's end.
void ConvertLine(FieldLineFn line, const unsigned char* host_line, const unsigned char* ahead,
                 unsigned char* video, unsigned char* alpha, unsigned char* scratch, std::int32_t width) {
  for (std::int32_t x = 0; x < width; x += kSegmentPixels) {
    const std::int32_t pixels = width - x < kSegmentPixels ? width - x : kSegmentPixels;
    if (ahead != nullptr) {
      Prefetch(ahead + 4 * std::size_t(x), 4 * std::size_t(pixels));
    }
    line(host_line + 4 * std::size_t(x), video + 2 * std::size_t(x), alpha + x, scratch + 3 * std::size_t(x),
         pixels);
  }
  // The converter leaves the last pixel of an odd-width line alone; it
  // becomes black with neutral chroma so that files never hold
  // uninitialised bytes.
  if (width % 2 != 0) {
    video[2 * std::size_t(width) - 2] = 128;
    video[2 * std::size_t(width) - 1] = 16;
  }
}

}  // namespace

void SplitIntoFields(const RowKernels& rows, const FrameBuffers& buffers, std::int32_t width,
                     std::int32_t height, const unsigned char* pixels) {
  const std::size_t host_stride = 4 * std::size_t(width);
  const std::size_t alpha_stride = std::size_t(width);
  const std::size_t video_stride = 2 * std::size_t(width);
  // An empty line needs no steps, however many the height asks for.
  const std::int32_t lines = width > 0 ? height : 0;
  const std::size_t plane_bytes = 3 * std::size_t(width) * std::size_t(lines);
  const bool streaming = rows.streaming_line != nullptr && plane_bytes >= kStreamingPlaneBytes;
  const FieldLineFn line = streaming ? rows.streaming_line : rows.line;
  // Host line h holds picture line y = height - 1 - h (from the top).
  for (std::int32_t h = 0; h < lines; ++h) {
    const unsigned char* host_line = pixels + std::size_t(h) * host_stride;
    const unsigned char* ahead = h + kLinesAhead < lines ? host_line + kLinesAhead * host_stride : nullptr;
    const std::int32_t y = height - 1 - h;
    const std::size_t field_line = std::size_t(y) / 2;
    const bool even = y % 2 == 0;
    ConvertLine(
        line, host_line, ahead, (even ? buffers.even_video : buffers.odd_video) + field_line * video_stride,
        (even ? buffers.even_alpha : buffers.odd_alpha) + field_line * alpha_stride, buffers.scratch, width);
  }
  // Streamed stores are weakly ordered: without the fence a writer that
  // hands the planes to a thread of its own could have it read stale bytes.
  if (streaming) {
    rows.end_streaming();
  }
}

}  // namespace wirlo
