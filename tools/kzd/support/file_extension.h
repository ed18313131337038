// The extension of a file name, for choosing and checking formats by name.
#ifndef KZD_TOOL_FILE_EXTENSION_H
#define KZD_TOOL_FILE_EXTENSION_H

#include <string>

namespace kzd_tool {

// From the last dot of the name's last component, lower-cased (".png");
// "" when that component has no dot.
std::string Extension(const std::string& path);

}  // namespace kzd_tool

#endif  // KZD_TOOL_FILE_EXTENSION_H
