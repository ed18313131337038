// The two ways a kzd command fails, told apart by their exit status.
#ifndef KZD_TOOL_ERRORS_H
#define KZD_TOOL_ERRORS_H

#include <stdexcept>
#include <string>

namespace kzd_tool {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Something went wrong with the files or the writer: exit status 1.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stop signal ended the command after it closed its output: exit status
// 128 + the signal, as the shell reports a process the signal killed.
class Interrupted : public Failure {
 public:
  Interrupted(const std::string& what, int signal) : Failure(what), signal_(signal) {}
  int exit_status() const { return 128 + signal_; }

 private:
  int signal_;
};

// The command line asks for something that cannot be done: exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_ERRORS_H
