// Raw frames as `ffmpeg -pix_fmt bgra -f rawvideo` writes them: top-down
// lines of blue, green, red, alpha, one frame after another, no header.
#ifndef KZD_TOOL_RAW_SOURCE_H
#define KZD_TOOL_RAW_SOURCE_H

#include <string>
#include <vector>

#include "inputs/frame_source.h"

namespace kzd_tool {

class RawSource : public FrameSource {
 public:
  // `path` "-" reads standard input. Throws Failure for a regular file
  // shorter than one frame. Next returns false once a stop signal arrived.
  RawSource(FrameSize size, const std::string& path);
  ~RawSource() override;
  long long total() const override { return total_; }
  bool Next(std::uint8_t* frame) override;

 private:
  std::string name_;
  int fd_ = -1;
  long long total_ = -1;
  bool regular_ = false;  // a regular file never stalls; pipes and terminals are polled
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_RAW_SOURCE_H
