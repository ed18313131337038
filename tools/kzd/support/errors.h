// The two ways a kzd command fails, told apart by their exit status.
#ifndef KZD_TOOL_ERRORS_H
#define KZD_TOOL_ERRORS_H

#include <stdexcept>

namespace kzd_tool {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Something went wrong with the files or the writer: exit status 1.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command line asks for something that cannot be done: exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_ERRORS_H
