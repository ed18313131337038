// The one translation unit of the plug-in built with exceptions: a frame
// here catches whatever the writer library throws, before it can unwind
// through the frame writer (built without exceptions, so its buffers would
// leak) and out to the host.
//
// The catch needs the C++ runtime's personality routine and
// __cxa_begin_catch/__cxa_end_catch. They are linked into the plug-in from
// the static runtime and kept hidden, so the plug-in needs no C++ runtime
// library of its own and exports nothing new. Ending the catch hands the
// exception back to the runtime that threw it (through its cleanup hook), so
// the writer's runtime frees what it allocated. On ELF systems the unwinder
// that drives the search is the process's shared one: the personality
// routine reaches it through unwinder_forwarding.cpp, never through a
// second, static copy.
#include "writer_call_guard.h"

#include <cxxabi.h>

#include "kzd_writer.h"

namespace wirlo {
namespace {

template <typename Call>
bool Guarded(Call&& call) {
  try {
    return call();
  } catch (abi::__forced_unwind&) {
    // A thread being cancelled inside the writer must go on unwinding:
    // stopping it here would abort the process.
    throw;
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
