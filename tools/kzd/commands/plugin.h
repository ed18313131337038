// The plug-in, loaded at run time as any host loads it.
#ifndef KZD_TOOL_PLUGIN_H
#define KZD_TOOL_PLUGIN_H

#include <cstdint>
#include <string>

#include "kzd_timing.h"
#include "vt_entry.h"

namespace kzd_tool {

class Plugin {
 public:
  // Loads `path` and resolves the three entry points; throws Failure with
  // the loader's message. The library stays loaded until the process ends.
  explicit Plugin(const std::string& path);

  // The plug-in beside this executable: libWirloKZD.so in the install's
  // library folder, found from the bin folder, or else in <bin>/../lib, where
  // the build tree keeps it.
  static std::string DefaultPath();

  // The plug-in's working memory for one width x height frame: two video
  // planes, two alpha planes and a scratch line.
  static std::int64_t WorkingBytes(std::int32_t width, std::int32_t height) {
    return 3 * std::int64_t{width} * height + 3 * std::int64_t{width};
  }

  VTOpenFn open = nullptr;
  VTWriteFn write = nullptr;
  VTCloseFn close = nullptr;
  // The writer's SetKZDPictureTiming, found as KZDLastError is, so that the
  // timing reaches the writer the plug-in writes through; null when that
  // writer has none.
  using SetTimingFn = int (*)(const char* name, const KZDPictureTiming* timing);
  SetTimingFn set_timing = nullptr;

  // ": " and the writer's reason for its last failure, when the writer library
  // explains failures (KZDLastError); "" otherwise.
  std::string WriterReason() const;
  // WriterReason() for a VTWrite that returned 0 on a width x height frame.
  // When the writer library explains failures and has nothing to say, the
  // plug-in refused the frame without calling it; that is said, with what
  // the plug-in needed.
  std::string WriteFailureReason(std::int32_t width, std::int32_t height) const;

 private:
  using LastErrorFn = const char* (*)();
  LastErrorFn last_error_ = nullptr;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_PLUGIN_H
