// Telling whether an output would overwrite an input, before it is opened.
#ifndef KZD_TOOL_SAME_FILE_H
#define KZD_TOOL_SAME_FILE_H

#include <string>

namespace kzd_tool {

// True when both names lead to one existing file, through links or other
// spellings of the path; false when either does not exist.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace kzd_tool

#endif  // KZD_TOOL_SAME_FILE_H
