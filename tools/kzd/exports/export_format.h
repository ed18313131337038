// The formats `kzd export` writes. Each takes the frames one at a time, in
// file order.
#ifndef KZD_TOOL_EXPORT_FORMAT_H
#define KZD_TOOL_EXPORT_FORMAT_H

#include <functional>
#include <memory>
#include <string>

#include "timing/picture_timing.h"
#include "kzd_reader.h"

namespace kzd_tool {

class ExportFormat {
 public:
  virtual ~ExportFormat() = default;
  // Frame `index` of the KZD file, its fields as the reader gives them. The
  // format may keep their contents and leave other buffers, of any size, in
  // their place.
  virtual void Write(std::size_t index, kzd::Planes& planes) = 0;
  // Completes the output, every frame handed over included, and returns 0;
  // throws Failure when it could not be written. Once a stop signal has
  // come, before or while it finishes, a format that holds frames in an
  // encoder completes the output at once with the frames already coded and
  // returns how many it left out.
  virtual std::size_t Finish() = 0;
};

// YUV4MPEG2, planar 4:2:2, with the picture timing in its header; "-" is
// standard output.
std::unique_ptr<ExportFormat> MakeY4mExport(const std::string& path, const kzd::FileInfo& info,
                                            const PictureTiming& timing);
// Raw UYVY frames, each line a whole number of pixel pairs.
std::unique_ptr<ExportFormat> MakeUyvyExport(const std::string& path, const kzd::FileInfo& info);

// LibavContainer and MakeVideoExport are the video module's: kzd reaches
// them through Video() (video/video_library.h).
// VideoContainer's answer (exports/format_choice.h), from the libraries.
std::string LibavContainer(const std::string& format, const std::string& output);
// A video container through the ffmpeg libraries: `container` a muxer's
// name as VideoContainer gives it, `codec` an encoder's name or "" for the
// container's usual one (FFV1 in matroska and nut, ProRes in mov, H.264 in
// mp4); "-" is standard output. Throws UsageError for a codec that does not
// exist here or that the container cannot hold.
std::unique_ptr<ExportFormat> MakeVideoExport(const std::string& path, const std::string& container,
                                              const std::string& codec, const kzd::FileInfo& info,
                                              const PictureTiming& timing);

// The file frame `index` goes to.
using FrameName = std::function<std::string(std::size_t index)>;
// One RGBA PNG per frame, compressed at zlib's `level`, encoded on `threads`
// threads while the frames are written in order.
std::unique_ptr<ExportFormat> MakePngExport(FrameName name, const kzd::FileInfo& info, int level,
                                            unsigned threads);

}  // namespace kzd_tool

#endif  // KZD_TOOL_EXPORT_FORMAT_H
