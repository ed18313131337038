#include "plugin_host.h"

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace wirlo_test {
namespace {

#if defined(_WIN32)
// With a full path, the altered search order looks for the library's own
// dependencies in its folder first, as the writer beside the plug-in needs.
void* Load(const std::string& path) {
  return reinterpret_cast<void*>(::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void* Symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
}

void Unload(void* handle) { ::FreeLibrary(static_cast<HMODULE>(handle)); }

std::string LoadError() { return "error " + std::to_string(::GetLastError()); }
#else
void* Load(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* Symbol(void* handle, const char* name) { return ::dlsym(handle, name); }

void Unload(void* handle) { ::dlclose(handle); }

std::string LoadError() { return ::dlerror(); }
#endif

template <typename Fn>
Fn Resolve(void* handle, const char* name) {
  void* symbol = Symbol(handle, name);
  if (symbol == nullptr) {
    throw std::runtime_error(std::string("plug-in lacks ") + name);
  }
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace

PluginHost::PluginHost(const std::string& path) : handle_(Load(path)) {
  if (handle_ == nullptr) {
    throw std::runtime_error("cannot load " + path + ": " + LoadError());
  }
  try {
    open = Resolve<VTOpenFn>(handle_, "VTOpen");
    write = Resolve<VTWriteFn>(handle_, "VTWrite");
    close = Resolve<VTCloseFn>(handle_, "VTClose");
  } catch (...) {
    Unload(handle_);
    throw;
  }
}

PluginHost::~PluginHost() { Unload(handle_); }

}  // namespace wirlo_test
