// Video files, told from their first bytes. kzd write reads PNG files and
// raw frames; a video file given to it is named as such, with the ffmpeg
// pipe that turns it into raw frames, instead of being misread as either.
#ifndef KZD_TOOL_VIDEO_INPUT_H
#define KZD_TOOL_VIDEO_INPUT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "inputs/frame_source.h"

namespace kzd_tool {

struct VideoKind {
  std::string name;               // "y4m", "MP4 or QuickTime", ...
  std::optional<FrameSize> size;  // where the header says it plainly (y4m)
};

// The kind of video whose first bytes are `head`, or nullopt when they are
// none that is known.
std::optional<VideoKind> SniffVideo(const std::uint8_t* head, std::size_t size);

// Throws Failure when `input` ("-" for standard input) is video, as told by
// `head`, its first bytes: the message names the kind and shows the ffmpeg
// pipe into `kzd write output --raw WxH -` with the size filled in when
// the header gives it.
void RefuseVideoInput(const std::string& input, const std::uint8_t* head, std::size_t size,
                      const std::string& output);
// The same for the file at `path` ("-": standard input) when it is a
// regular file, read from where its reader will start. Anything else, or a
// file that cannot be read, is left to the reader that opens it next.
void RefuseVideoFile(const std::string& path, const std::string& output);

}  // namespace kzd_tool

#endif  // KZD_TOOL_VIDEO_INPUT_H
