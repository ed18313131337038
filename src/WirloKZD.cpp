// The plug-in: the three entry points and the frame writer. It keeps no state
// between calls; the file name is the writer library's only link between them.
#include <cstdint>

#include "frame_buffers.h"
#include "frame_fields.h"
#include "frame_writer.h"
#include "row_kernels.h"
#include "vt_entry.h"
#include "writer_call_guard.h"

#if defined(_WIN32)
#include <windows.h>

// The loader's attach and detach notifications need no work.
BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD /*reason*/, LPVOID /*reserved*/) { return TRUE; }
#endif
// ELF loaders call no per-module callback, so nothing stands in for it there.

namespace wirlo {
namespace {

constexpr std::int64_t kMaxBufferBytes = INT32_MAX;

int Verdict(bool writer_result) { return writer_result ? 1 : 0; }

// Sizes the frame can be handled at: every plane offset and size must fit a
// signed 32-bit int, and each field needs the same number of lines, so an odd
// height (whose last line would be dropped) is refused. A width of 0 with any
// height is an empty frame that still reaches the writer.
bool AcceptableSize(std::int32_t width, std::int32_t height) {
  const std::int64_t pixels = std::int64_t{width} * height;
  if (width < 0 || pixels < 0 || pixels > kMaxBufferBytes || 3 * std::int64_t{width} > kMaxBufferBytes) {
    return false;
  }
  return width == 0 || height <= 0 || height % 2 == 0;
}

}  // namespace

int WriteFrame(const RowKernels& rows, char* name, std::uint32_t value, std::int32_t width,
               std::int32_t height, const unsigned char* pixels) {
  if (!AcceptableSize(width, height)) {
    return 0;
  }
  const std::int64_t pixel_count = std::int64_t{width} * height;
  if (pixels == nullptr && pixel_count > 0) {
    return 0;
  }
  FrameBuffers buffers;
  if (!buffers.Obtained(pixel_count, width)) {
    return 0;
  }

  SplitIntoFields(rows, buffers, width, height, pixels);

  return Verdict(GuardedWriteKZDFile(name, value, buffers.odd_video, buffers.even_video, buffers.even_alpha,
                                     buffers.odd_alpha, nullptr, false));
}

}  // namespace wirlo

// The writer's functions take char* (it is part of their decorated names)
// but only read the name, as the entry points promise.
extern "C" VT_API int VTOpen(const char* name, std::int32_t value1, std::int32_t value2, std::int32_t depth) {
  return wirlo::Verdict(
      wirlo::GuardedBuildKZDFile(const_cast<char*>(name), value1, value2, true, depth == 32, false));
}

extern "C" VT_API int VTWrite(const char* name, std::uint32_t value, std::int32_t width, std::int32_t height,
                              const unsigned char* pixels) {
  return wirlo::WriteFrame(wirlo::FastestRows(), const_cast<char*>(name), value, width, height, pixels);
}

extern "C" VT_API int VTClose(const char* name) {
  return wirlo::Verdict(wirlo::GuardedCloseKZDFile(const_cast<char*>(name)));
}
