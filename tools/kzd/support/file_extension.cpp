#include "support/file_extension.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace kzd_tool {

std::string Extension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
    return "";
  }
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return extension;
}

bool IsVideoExtension(const std::string& extension) {
  static const char* const kVideo[] = {".3gp",  ".asf", ".avi", ".dv",  ".f4v", ".flv",  ".gif", ".m2t",
                                       ".m2ts", ".m4v", ".mkv", ".mov", ".mp4", ".mpeg", ".mpg", ".mts",
                                       ".mxf",  ".nut", ".ogv", ".ts",  ".vob", ".webm", ".wmv"};
  return std::find(std::begin(kVideo), std::end(kVideo), extension) != std::end(kVideo);
}

}  // namespace kzd_tool
