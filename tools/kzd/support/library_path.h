// Where the libraries kzd loads at run time are: the install's library
// folder, found from kzd's own bin folder, or the build tree's.
#ifndef KZD_TOOL_LIBRARY_PATH_H
#define KZD_TOOL_LIBRARY_PATH_H

#include <string>

namespace kzd_tool {

// `file` (a path inside the library folder) beside this executable: in the
// install's library folder, which may be a multiarch one (lib/x86_64-linux-gnu
// under /usr on Debian), else in <bin>/../lib, where the build tree keeps it.
// Throws Failure when the executable cannot be found.
std::string LibraryPath(const std::string& file);

}  // namespace kzd_tool

#endif  // KZD_TOOL_LIBRARY_PATH_H
