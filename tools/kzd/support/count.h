// Counts in words, singular or plural as the number asks: "1 frame", "2 frames".
#ifndef KZD_TOOL_COUNT_H
#define KZD_TOOL_COUNT_H

#include <cstdint>
#include <string>

namespace kzd_tool {

inline std::string Count(std::uint64_t number, const std::string& noun) {
  return std::to_string(number) + " " + noun + (number == 1 ? "" : "s");
}

}  // namespace kzd_tool

#endif  // KZD_TOOL_COUNT_H
