// Raw frames as `ffmpeg -f rawvideo` writes them, one after another, no
// header: top-down lines of blue, green, red, alpha (-pix_fmt bgra), or of
// UYVY (-pix_fmt uyvy422, an odd width's lines padded to whole pixel pairs
// as `kzd export -o x.uyvy` writes them), which are read straight into the
// file's field planes.
#ifndef KZD_TOOL_RAW_SOURCE_H
#define KZD_TOOL_RAW_SOURCE_H

#include <sys/uio.h>

#include <string>
#include <vector>

#include "inputs/frame_source.h"

namespace kzd_tool {

class RawSource : public FrameSource {
 public:
  // `path` "-" reads standard input; `layout` kBgra reads BGRA, kFields
  // UYVY. Throws Failure for a regular file shorter than one frame. Next
  // returns false once a stop signal arrived.
  RawSource(FrameSize size, const std::string& path, FrameLayout layout);
  ~RawSource() override;
  long long total() const override { return total_; }
  FrameLayout layout() const override { return layout_; }
  bool Next(std::uint8_t* frame) override;

 private:
  // Where each input line goes in `frame`, in the input's order.
  std::vector<iovec> Lines(std::uint8_t* frame);

  FrameLayout layout_;
  std::size_t line_bytes_;        // of the input
  std::uint8_t padding_[2] = {};  // an odd width's appended Cr and Y, not stored
  std::string name_;
  int fd_ = -1;
  long long total_ = -1;
  bool regular_ = false;  // a regular file never stalls; pipes and terminals are polled
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_RAW_SOURCE_H
