#include "commands/plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/errors.h"
#include "support/library_path.h"

namespace kzd_tool {
namespace {

template <typename Fn>
Fn Symbol(void* library, const char* name) {
  return reinterpret_cast<Fn>(dlsym(library, name));
}

}  // namespace

Plugin::Plugin(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    throw Failure("cannot load the plug-in " + path + ": " + dlerror());
  }
  open = Symbol<VTOpenFn>(library, "VTOpen");
  write = Symbol<VTWriteFn>(library, "VTWrite");
  close = Symbol<VTCloseFn>(library, "VTClose");
  if (open == nullptr || write == nullptr || close == nullptr) {
    throw Failure("the plug-in " + path + " lacks VTOpen, VTWrite or VTClose");
  }
  // A lookup through the plug-in's handle searches the libraries it loaded,
  // the writer among them. Writers other than ours do not have it.
  last_error_ = Symbol<LastErrorFn>(library, "KZDLastError");
  set_timing = Symbol<SetTimingFn>(library, "SetKZDPictureTiming");
}

std::string Plugin::DefaultPath() { return LibraryPath("libWirloKZD.so"); }

std::string Plugin::WriterReason() const {
  const char* reason = last_error_ != nullptr ? last_error_() : nullptr;
  return reason != nullptr && *reason != '\0' ? std::string(": ") + reason : "";
}

std::string Plugin::WriteFailureReason(std::int32_t width, std::int32_t height) const {
  const std::string reason = WriterReason();
  if (!reason.empty()) {
    return reason;
  }
  if (last_error_ == nullptr) {
    return " (the writer library gives no reason)";
  }
  const std::int64_t working = WorkingBytes(width, height);
  return ": the plug-in refused the frame without calling the writer; a " + std::to_string(width) + "x" +
         std::to_string(height) + " frame needs " + std::to_string(working) +
         " bytes of working memory, which it may not have obtained (out of memory), or the size is more than "
         "it takes";
}

}  // namespace kzd_tool
