#include "plugin_host.h"

#include <dlfcn.h>

#include <stdexcept>

namespace wirlo_test {
namespace {

template <typename Fn>
Fn Resolve(void* handle, const char* name) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    throw std::runtime_error(std::string("plug-in lacks ") + name);
  }
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace

PluginHost::PluginHost(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    throw std::runtime_error(std::string("cannot load ") + path + ": " + dlerror());
  }
  try {
    open = Resolve<VTOpenFn>(handle_, "VTOpen");
    write = Resolve<VTWriteFn>(handle_, "VTWrite");
    close = Resolve<VTCloseFn>(handle_, "VTClose");
  } catch (...) {
    dlclose(handle_);
    throw;
  }
}

PluginHost::~PluginHost() { dlclose(handle_); }

}  // namespace wirlo_test
