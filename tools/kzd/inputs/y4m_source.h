// YUV4MPEG2 files of planar 4:2:2 in studio range (C422 XCOLORRANGE=LIMITED,
// as `kzd export -o x.y4m` writes them), read by kzd itself straight into
// the file's field planes: no video module to load, no decoder between the
// file and the planes. Any other y4m is video for the ffmpeg libraries.
#ifndef KZD_TOOL_Y4M_SOURCE_H
#define KZD_TOOL_Y4M_SOURCE_H

#include <memory>
#include <string>
#include <vector>

#include "inputs/frame_source.h"

namespace kzd_tool {

class Y4mSource : public FrameSource {
 public:
  // The source for the regular file `path` when its header says planar
  // 4:2:2 in studio range; null for anything else (another y4m, a pipe,
  // a file that is no y4m). Throws Failure for such a header whose size
  // the plug-in's files cannot hold.
  static std::unique_ptr<Y4mSource> OpenExact(const std::string& path);
  ~Y4mSource() override;

  long long total() const override { return total_; }
  KZDPictureTiming timing() const override { return timing_; }
  FrameLayout layout() const override { return FrameLayout::kFields; }
  // Throws Failure for a file that ends inside a frame or whose frame does
  // not start with FRAME; returns false at its end and once a stop signal
  // arrived.
  bool Next(std::uint8_t* frame) override;

 private:
  Y4mSource(const std::string& path, int fd, FrameSize size, std::size_t header_bytes);

  std::string name_;
  int fd_;
  std::int64_t at_;  // where the next frame's FRAME starts
  long long total_ = -1;
  long long next_ = 0;
  KZDPictureTiming timing_{};
  std::vector<std::uint8_t> planes_;  // one frame's Y, Cb and Cr as the file holds them
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_Y4M_SOURCE_H
