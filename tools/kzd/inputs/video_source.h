// Any video the ffmpeg libraries open and decode (.mov, .mkv, .mp4, .y4m...),
// recognised by its content: the first video stream's pictures, turned as
// its display matrix says, converted to the plug-in's BGRA, with the
// stream's size, rate, aspect and field order.
#ifndef KZD_TOOL_VIDEO_SOURCE_H
#define KZD_TOOL_VIDEO_SOURCE_H

#include <memory>
#include <string>

#include "inputs/frame_source.h"

struct AVFrame;

namespace kzd_tool {

class VideoSource : public FrameSource {
 public:
  // Opens `path` ("-" reads standard input) and its decoder. Throws Failure
  // for input that is not video, holds no video stream, has a codec that
  // cannot be decoded here, or a size the plug-in cannot take.
  static std::unique_ptr<VideoSource> Open(const std::string& path);
  ~VideoSource() override;

  long long total() const override { return total_; }
  // kFields for 8-bit planar 4:2:2 in studio range with BT.601's matrix (or
  // none tagged) and not turned, which is stored as it is; kBgra for
  // everything else.
  FrameLayout layout() const override { return layout_; }
  bool has_alpha() const override { return has_alpha_; }
  // The field order is settled by the first frame's picture, so this is
  // final only once Next has returned it.
  KZDPictureTiming timing() const override { return timing_; }
  // Throws Failure for damaged input, a picture of another size, or a file
  // that ends before the frames its container declares; returns
  // false at the end and once a stop signal arrived.
  bool Next(std::uint8_t* frame) override;
  // How many frames were repeated or dropped to keep the rate, and where;
  // how the pictures were turned.
  std::string Remarks() const override;

 private:
  struct Decoder;
  bool Decode();
  VideoSource(std::unique_ptr<Decoder> decoder, FrameSize size);
  // A decoded picture into `frame`, in the source's layout.
  void Emit(const AVFrame& picture, std::uint8_t* frame);
  // A picture of the kFields layout into `frame`; throws Failure for one in
  // another format than the stream's first.
  void StoreFields(const AVFrame& picture, std::uint8_t* frame);

  std::unique_ptr<Decoder> decoder_;
  long long total_ = -1;
  KZDPictureTiming timing_{};
  FrameLayout layout_ = FrameLayout::kBgra;
  bool has_alpha_ = false;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_VIDEO_SOURCE_H
