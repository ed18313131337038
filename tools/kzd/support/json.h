// The little JSON that `kzd info --json` needs, written by hand.
#ifndef KZD_TOOL_JSON_H
#define KZD_TOOL_JSON_H

#include <string>

namespace kzd_tool {

// `text` as a JSON string, quotes included: quotes, backslashes and control
// characters are escaped, well-formed UTF-8 passes through, and other bytes
// become \u00XX, so the result is valid JSON whatever the bytes.
std::string JsonString(const std::string& text);

}  // namespace kzd_tool

#endif  // KZD_TOOL_JSON_H
