// Where `kzd write` gets its frames: the generated pattern, PNG files, raw
// BGRA or UYVY frames or any video file. Each source delivers frames in one
// of two layouts: the host's BGRA that the plug-in takes, or, for 4:2:2
// studio-range sources, the file's own planes, which go to the writer
// library as they are, so that an exported file comes back exact.
#ifndef KZD_TOOL_FRAME_SOURCE_H
#define KZD_TOOL_FRAME_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "kzd_timing.h"

namespace kzd_tool {

enum class FrameLayout {
  // width x height pixels of blue, green, red, alpha, bottom line first.
  kBgra,
  // The planes as a KZD frame stores them, one after another: even-field
  // video, odd-field video (height / 2 lines of 2 x width bytes of UYVY
  // each, an odd width's last pixel Cb 128, Y 16), even-field alpha,
  // odd-field alpha (height / 2 lines of width bytes). A source without
  // alpha leaves the alpha planes as they are.
  kFields,
};

// The bytes of one frame in `layout`.
std::size_t FrameBytes(FrameLayout layout, std::int32_t width, std::int32_t height);

// Where the four planes of a kFields frame start, and their lines' sizes.
struct FieldPlanes {
  std::uint8_t* even_video;
  std::uint8_t* odd_video;
  std::uint8_t* even_alpha;
  std::uint8_t* odd_alpha;
  std::size_t video_line;  // 2 x width bytes
  std::size_t alpha_line;  // width bytes
};
FieldPlanes FieldPlanesOf(std::uint8_t* frame, std::int32_t width, std::int32_t height);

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
  // How Next lays out a frame; the same for every frame.
  virtual FrameLayout layout() const { return FrameLayout::kBgra; }
  // Whether a kFields source fills the alpha planes.
  virtual bool has_alpha() const { return false; }
  // Puts the next frame into `frame`, FrameBytes(layout()) bytes laid out
  // as layout() says. Returns false when there are no more;
  // throws Failure, naming the input, for input that cannot be used.
  virtual bool Next(std::uint8_t* frame) = 0;
  // What the summary should add about the frames given, once they are all
  // read: "" when they are the input's, one for one.
  virtual std::string Remarks() const { return ""; }

 protected:
  // For a source whose size is settled only once it has looked at its
  // first picture; before any frame is taken.
  void set_size(std::int32_t width, std::int32_t height) {
    width_ = width;
    height_ = height;
  }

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
