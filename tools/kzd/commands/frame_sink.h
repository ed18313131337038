// Where `kzd write` puts its frames: BGRA frames through the plug-in, as any
// host's, and frames already in the file's field planes straight to the
// writer library that the plug-in writes through, so that they are stored
// exactly as they came.
#ifndef KZD_TOOL_FRAME_SINK_H
#define KZD_TOOL_FRAME_SINK_H

#include <cstdint>
#include <memory>
#include <string>

#include "inputs/frame_source.h"
#include "kzd_timing.h"

namespace kzd_tool {

// Each call returns "" when it succeeded, else what failed and why
// ("VTWrite failed: ...").
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Whether the writer can store picture timing (SetKZDPictureTiming).
  virtual bool stores_timing() const = 0;
  virtual std::string Open(std::string& name, std::int32_t width, std::int32_t height, int depth) = 0;
  // Before the first frame.
  virtual std::string SetTiming(const std::string& name, const KZDPictureTiming& timing) = 0;
  virtual std::string Write(std::string& name, std::uint32_t tag, std::uint8_t* frame) = 0;
  virtual std::string Close(std::string& name) = 0;
};

// For frames in `layout`: kBgra through the plug-in at `plugin_path` ("" for
// the one installed beside kzd), kFields to the writer library.
std::unique_ptr<FrameSink> OpenSink(FrameLayout layout, const std::string& plugin_path);

}  // namespace kzd_tool

#endif  // KZD_TOOL_FRAME_SINK_H
