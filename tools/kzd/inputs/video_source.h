// Any video the ffmpeg libraries open and decode (.mov, .mkv, .mp4, .y4m...),
// recognised by its content: the first video stream's pictures, turned as
// its display matrix says, converted to the plug-in's BGRA, with the
// stream's size, rate, aspect and field order.
#ifndef KZD_TOOL_VIDEO_SOURCE_H
#define KZD_TOOL_VIDEO_SOURCE_H

#include <exception>
#include <memory>
#include <string>

#include "inputs/frame_source.h"

struct AVFrame;

namespace kzd_tool {

struct Turn;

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
  // Decodes the first picture as the source opens, for the turn it may ask
  // for itself; what Decode returned or threw is Next's, through
  // DecodeOrTakeFirst.
  void DecodeFirst();
  bool DecodeOrTakeFirst();
  // Settles the size, the aspect and the turn by `turn`, `said_by` naming
  // what asked for it; throws Failure for a size the plug-in cannot take.
  void SettleTurn(const Turn& turn, const char* said_by, const std::string& path);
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
  bool first_decoded_ = false;  // and not yet taken
  bool first_got_ = false;
  std::exception_ptr first_failure_;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_VIDEO_SOURCE_H
