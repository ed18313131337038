// Loads a plug-in library and resolves its entry points by name, as a host
// does, so that tests exercise the exported symbols and the library's own
// dependency lookup rather than a link-time binding.
#ifndef WIRLO_TESTS_PLUGIN_HOST_H
#define WIRLO_TESTS_PLUGIN_HOST_H

#include <string>

#include "vt_entry.h"

namespace wirlo_test {

class PluginHost {
 public:
  // Throws std::runtime_error with the loader's message when the library or
  // one of its entry points cannot be found.
  explicit PluginHost(const std::string& path);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  VTOpenFn open = nullptr;
  VTWriteFn write = nullptr;
  VTCloseFn close = nullptr;

 private:
  void* handle_ = nullptr;
};

}  // namespace wirlo_test

#endif  // WIRLO_TESTS_PLUGIN_HOST_H
