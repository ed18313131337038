#include "commands/plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/errors.h"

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

std::string Plugin::DefaultPath() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) {
    throw Failure(std::string("cannot find the plug-in: /proc/self/exe: ") + std::strerror(errno));
  }
  const std::string exe(buffer.data(), std::size_t(length));
  const std::string bin = exe.substr(0, exe.rfind('/'));
  // Installed, the library folder may be a multiarch one (lib/x86_64-linux-gnu
  // under /usr on Debian); in the build tree it is always ../lib.
  const std::string installed = bin + "/" KZD_LIBDIR_FROM_BINDIR "/libWirloKZD.so";
  return access(installed.c_str(), F_OK) == 0 ? installed : bin + "/../lib/libWirloKZD.so";
}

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
