// Running the kzd executable as a user does, in a folder of the test's own,
// with its exit status and output kept for the checks.
#ifndef WIRLO_TESTS_TOOL_KZD_RUN_H
#define WIRLO_TESTS_TOOL_KZD_RUN_H

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "file_bytes.h"

namespace kzd_test {

using Bytes = std::vector<std::uint8_t>;

struct Outcome {
  int exit_code = -1;  // -1 when a signal ended the process
  int signal = 0;
  std::string out;
  std::string err;
};
// For failure messages: how it ended and what it said.
std::ostream& operator<<(std::ostream& os, const Outcome& outcome);

struct RunOptions {
  std::string input;                       // a file for standard input; /dev/null when empty
  std::string output{};                    // a file for standard output; captured in Outcome::out when empty
  std::string errors{};                    // StartKzd only: a file for standard error; /dev/null when empty
  rlim_t file_size_limit = RLIM_INFINITY;  // RLIMIT_FSIZE for the process
  int terminal = -1;  // 0, 1 or 2: that stream is a terminal (what goes to it is read as stderr is)
  int cpus = 0;       // run on the first this many CPUs the test may use; 0: all of them
};

// A fresh folder, removed with all it holds when the object goes.
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs `argv` (argv[0] looked up on PATH) to its end.
Outcome RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});
// Runs the kzd under test with `args`.
Outcome Kzd(const std::vector<std::string>& args, const RunOptions& options = {});
// The kzd under test, its path.
std::string KzdPath();
// `kzd write OUT INPUT -q -y`, or, `piped`, the same with INPUT's bytes
// coming through a pipe, as a stream that neither seeks nor has a size.
Outcome KzdWriteVideo(const std::string& out, const std::string& input, bool piped);

// Starts kzd with `args` and returns at once; its output and errors go
// nowhere unless `options` names files for them.
pid_t StartKzd(const std::vector<std::string>& args, const RunOptions& options = {});
// Waits for a started process; the outcome has no output.
Outcome Wait(pid_t pid);

// Writes kzd's test pattern to `path`: `frames` frames of `size` ("8x4").
// A result rather than a check, so that each caller keeps its own ASSERT or
// EXPECT; a failure carries kzd's outcome.
::testing::AssertionResult WritePatternFile(const std::string& path, const std::string& size,
                                            std::uint64_t frames);

// What `kzd info --json` says of the KZD file `kzd`, one field's text as
// printed; a failure is added when the field is missing or info fails.
std::string JsonField(const std::string& kzd, const std::string& field);

// The PNG file at `path` decoded to 8-bit RGBA; with a size given, its
// header is expected to match it.
Bytes DecodePng(const std::string& path);
Bytes DecodePng(const std::string& path, std::uint32_t width, std::uint32_t height);

using wirlo_test::Load;
using wirlo_test::Store;

}  // namespace kzd_test

#endif  // WIRLO_TESTS_TOOL_KZD_RUN_H
