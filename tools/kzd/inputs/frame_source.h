// Where `kzd write` gets its frames: the generated pattern, PNG files, raw
// BGRA frames or any video file. Each source delivers frames in the host layout the plug-in
// takes, so the writing loop does not care where they came from.
#ifndef KZD_TOOL_FRAME_SOURCE_H
#define KZD_TOOL_FRAME_SOURCE_H

#include <cstdint>
#include <string>

#include "kzd_timing.h"

namespace kzd_tool {

class FrameSource {
 public:
  FrameSource(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}
  virtual ~FrameSource() = default;
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  // How many frames there will be; -1 when that is not known ahead.
  virtual long long total() const = 0;
  // What the input says of its pictures' timing; all zero where it says
  // nothing, as for frames without a container.
  virtual KZDPictureTiming timing() const { return {}; }
  // Puts the next frame into `frame`: width x height pixels of blue, green,
  // red, alpha, bottom line first. Returns false when there are no more;
  // throws Failure, naming the input, for input that cannot be used.
  virtual bool Next(std::uint8_t* frame) = 0;
  // What the summary should add about the frames given, once they are all
  // read: "" when they are the input's, one for one.
  virtual std::string Remarks() const { return ""; }

 private:
  std::int32_t width_;
  std::int32_t height_;
};

struct FrameSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Why the plug-in cannot take frames of this size, or "" when it can: the
// width at least 1, the height even (two fields of equal height) and the
// pixel count within a signed 32-bit int.
std::string FrameSizeProblem(std::int64_t width, std::int64_t height);

// Parses "WxH" as given on the command line (either case of x), or one of the
// named sizes ntsc, pal, hd1080 and uhd; throws UsageError for text that is
// not a size or a size the plug-in cannot take.
FrameSize ParseFrameSize(const std::string& text, const std::string& option);

}  // namespace kzd_tool

#endif  // KZD_TOOL_FRAME_SOURCE_H
