// Numbers as the command line gives them.
#ifndef KZD_TOOL_DIGITS_H
#define KZD_TOOL_DIGITS_H

#include <cstddef>
#include <optional>
#include <string_view>

namespace kzd_tool {

// `text` as a decimal number when it is 1 to `max_digits` digits and nothing
// else: no sign, no spaces. max_digits of 18 or fewer cannot overflow.
inline std::optional<unsigned long long> Digits(std::string_view text, std::size_t max_digits) {
  if (text.empty() || text.size() > max_digits) {
    return std::nullopt;
  }
  unsigned long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

}  // namespace kzd_tool

#endif  // KZD_TOOL_DIGITS_H
