#include "support/overwrite_policy.h"

#include <unistd.h>

#include <cstdio>

#include "support/errors.h"
#include "support/same_file.h"

namespace kzd_tool {
namespace {

// Asks on standard error and reads the answer from standard input, as both
// are the user's terminal; anything but yes keeps the files.
bool UserAgrees(const std::string& question) {
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  char answer[16] = {};
  return std::fgets(answer, sizeof answer, stdin) != nullptr && (answer[0] == 'y' || answer[0] == 'Y');
}

}  // namespace

void AllowOverwrite(const std::vector<std::string>& outputs, const OverwriteChoice& choice) {
  std::vector<std::string> existing;
  for (const std::string& path : outputs) {
    // Only a regular file's content is lost by writing: a pipe or a device
    // (/dev/null) is written to, not replaced.
    if (NamedFile{path}.Identity()) {
      existing.push_back(path);
    }
  }
  if (existing.empty() || choice.always) {
    return;
  }
  const std::string what = existing.size() == 1
                               ? "'" + existing.front() + "' already exists"
                               : std::to_string(existing.size()) + " of the output files exist ('" +
                                     existing.front() + "' and more)";
  if (choice.never) {
    throw Failure(what + "; not replaced (-n)");
  }
  const bool terminal = isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
  if (!terminal) {
    throw Failure(what + "; -y (--overwrite) replaces it");
  }
  if (!UserAgrees("kzd: " + what + ". Overwrite?")) {
    throw Failure(what + "; not replaced");
  }
}

}  // namespace kzd_tool
