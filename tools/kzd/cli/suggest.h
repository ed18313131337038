// "Did you mean" for a mistyped command or option.
#ifndef KZD_TOOL_SUGGEST_H
#define KZD_TOOL_SUGGEST_H

#include <string>
#include <vector>

namespace kzd_tool {

// The one of `known` that `typed` most likely meant: at most two letters
// added, dropped, changed or swapped, and fewer than half of its letters;
// failing that, the only one that ends in `typed`'s words after a dash, as
// --list-frames does for --frames, an option's shorter or older name.
// "" when nothing is that close.
std::string ClosestMatch(const std::string& typed, const std::vector<std::string>& known);

}  // namespace kzd_tool

#endif  // KZD_TOOL_SUGGEST_H
