// The frame writer's five per-call buffers, shared with the benchmarks so
// that their peers obtain and release exactly what VTWrite does.
// Internal to the plug-in.
#ifndef WIRLOKZD_FRAME_BUFFERS_H
#define WIRLOKZD_FRAME_BUFFERS_H

#include <cstdint>
#include <cstdlib>

namespace wirlo {

// Obtained in the order they are listed here, released together on every
// path. A request for 0 bytes still gives a valid, distinct buffer, so that
// empty planes are not mistaken for a failure.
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
    std::free(even_video);
    std::free(odd_video);
    std::free(even_alpha);
    std::free(odd_alpha);
    std::free(scratch);
  }

 private:
  static unsigned char* Obtain(std::int64_t size) {
    return static_cast<unsigned char*>(std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1));
  }
};

}  // namespace wirlo

#endif  // WIRLOKZD_FRAME_BUFFERS_H
