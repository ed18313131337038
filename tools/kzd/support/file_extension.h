// The extension of a file name, for choosing and checking formats by name.
#ifndef KZD_TOOL_FILE_EXTENSION_H
#define KZD_TOOL_FILE_EXTENSION_H

#include <string>

namespace kzd_tool {

// From the last dot of the name's last component, lower-cased (".png");
// "" when that component has no dot.
std::string Extension(const std::string& path);

// Whether `extension` (as Extension gives it) is one that video files are
// commonly named with (.mov, .mkv, .mp4...): told without loading the
// video module, for the checks of commands that write no video.
bool IsVideoExtension(const std::string& extension);

}  // namespace kzd_tool

#endif  // KZD_TOOL_FILE_EXTENSION_H
