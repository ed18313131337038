// Video files, told from their first bytes. kzd write reads a video file as
// its only input; one given as raw frames or among PNG files is named as
// video, with the command that reads it, instead of being misread.
#ifndef KZD_TOOL_VIDEO_INPUT_H
#define KZD_TOOL_VIDEO_INPUT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kzd_tool {

struct VideoKind {
  std::string name;  // "y4m", "MP4 or QuickTime", ...
};

// The kind of video whose first bytes are `head`, or nullopt when they are
// none that is known.
std::optional<VideoKind> SniffVideo(const std::uint8_t* head, std::size_t size);

// Throws Failure when `input` ("-" for standard input) is video, as told by
// `head`, its first bytes: the message names the kind and shows the
// command that reads it, `kzd write output input`.
void RefuseVideoInput(const std::string& input, const std::uint8_t* head, std::size_t size,
                      const std::string& output);
// The same for the file at `path` ("-": standard input) when it is a
// regular file, read from where its reader will start. Anything else, or a
// file that cannot be read, is left to the reader that opens it next.
void RefuseVideoFile(const std::string& path, const std::string& output);

}  // namespace kzd_tool

#endif  // KZD_TOOL_VIDEO_INPUT_H
