// The one translation unit of the plug-in built with exceptions: a frame
// here catches whatever the writer library throws, before it can unwind
// through the frame writer (built without exceptions, so its buffers would
// leak) and out to the host. Ending the catch hands the exception back to
// the runtime that threw it, which frees it. On ELF systems the catch's
// runtime functions are those of the runtime already loaded
// (catch_runtime.cpp); on Windows the C++ runtime is linked in statically.
#include "writer_call_guard.h"

#include "kzd_writer.h"

namespace wirlo {
namespace {

template <typename Call>
bool Guarded(Call&& call) {
  try {
    return call();
  } catch (...) {
    return false;
  }
}

}  // namespace

bool GuardedBuildKZDFile(char* name, std::int32_t width, std::int32_t height, bool fields, bool alpha,
                         bool reserved) {
  return Guarded([&] { return BuildKZDFile(name, width, height, fields, alpha, reserved); });
}

bool GuardedWriteKZDFile(char* name, std::uint32_t tag, void* odd_video, void* even_video, void* even_alpha,
                         void* odd_alpha, void* reserved_pointer, bool reserved_flag) {
  return Guarded([&] {
    return WriteKZDFile(name, tag, odd_video, even_video, even_alpha, odd_alpha, reserved_pointer,
                        reserved_flag);
  });
}

bool GuardedCloseKZDFile(char* name) {
  return Guarded([&] { return CloseKZDFile(name); });
}

}  // namespace wirlo
