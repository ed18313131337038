// The frame writer's five per-call buffers, shared with the benchmarks so
// that their peers obtain and release exactly what VTWrite does.
// Internal to the plug-in.
#ifndef WIRLOKZD_FRAME_BUFFERS_H
#define WIRLOKZD_FRAME_BUFFERS_H

#include <cstdint>
#include <cstdlib>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace wirlo {

// Obtained in the order they are listed here, released together on every
// path. A request for 0 bytes still gives a valid, distinct buffer, so that
// empty planes are not mistaken for a failure. Every buffer starts on a
// cache line, so that whole lines can be stored past the cache.
struct FrameBuffers {
  unsigned char* even_alpha = nullptr;
  unsigned char* odd_alpha = nullptr;
  unsigned char* even_video = nullptr;
  unsigned char* odd_video = nullptr;
  unsigned char* scratch = nullptr;

  // False when any allocation fails; what was obtained is still released.
  bool Obtained(std::int64_t pixels, std::int64_t width) {
    return (even_alpha = Obtain(pixels / 2)) != nullptr && (odd_alpha = Obtain(pixels / 2)) != nullptr &&
           (even_video = Obtain(pixels)) != nullptr && (odd_video = Obtain(pixels)) != nullptr &&
           (scratch = Obtain(3 * width)) != nullptr;
  }

  FrameBuffers() = default;
  FrameBuffers(const FrameBuffers&) = delete;
  FrameBuffers& operator=(const FrameBuffers&) = delete;
  ~FrameBuffers() {
    Release(even_video);
    Release(odd_video);
    Release(even_alpha);
    Release(odd_alpha);
    Release(scratch);
  }

 private:
  static constexpr std::size_t kAlignment = 64;

  static unsigned char* Obtain(std::int64_t size) {
    const std::size_t bytes = size > 0 ? static_cast<std::size_t>(size) : 1;
#if defined(_WIN32)
    return static_cast<unsigned char*>(_aligned_malloc(bytes, kAlignment));
#else
    void* block = nullptr;
    return posix_memalign(&block, kAlignment, bytes) == 0 ? static_cast<unsigned char*>(block) : nullptr;
#endif
  }

  static void Release(unsigned char* buffer) {
#if defined(_WIN32)
    _aligned_free(buffer);
#else
    std::free(buffer);
#endif
  }
};

}  // namespace wirlo

#endif  // WIRLOKZD_FRAME_BUFFERS_H
