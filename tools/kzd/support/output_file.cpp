#include "support/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/errors.h"

namespace kzd_tool {
namespace {

// A hidden name beside `path`, this process's own: "dir/.name.partial-PID-N".
std::string TemporaryBeside(const std::string& path) {
  static unsigned made = 0;
  const std::size_t slash = path.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, base) + "." + path.substr(base) + ".partial-" + std::to_string(::getpid()) + "-" +
         std::to_string(++made);
}

}  // namespace

OutputFile::OutputFile(const std::string& path, Landing landing)
    : name_(path == "-" ? "standard output" : path),
      path_(path),
      temporary_(landing == Landing::kWhole ? TemporaryBeside(path) : std::string()) {
  // "x": a file that happens to have the temporary's name is not replaced.
  file_ = path == "-"          ? stdout
          : temporary_.empty() ? std::fopen(path.c_str(), "wb")
                               : std::fopen(temporary_.c_str(), "wbx");
  if (file_ == nullptr) {
    Fail("cannot create");
  }
}

OutputFile::~OutputFile() {
  if (file_ != nullptr && file_ != stdout) {
    std::fclose(file_);
    if (!temporary_.empty()) {
      std::remove(temporary_.c_str());
    }
  }
}

void OutputFile::Fail(const char* doing) const {
  throw Failure(std::string(doing) + " " + name_ + ": " + std::strerror(errno));
}

void OutputFile::Write(const void* data, std::size_t size) {
  if (std::fwrite(data, 1, size, file_) != size) {
    Fail("cannot write");
  }
}

void OutputFile::Close() {
  std::FILE* file = file_;
  file_ = nullptr;
  // The first failure is the one reported, with its own errno.
  const char* failed = nullptr;
  int error = 0;
  const auto failing = [&failed, &error](const char* doing) {
    if (failed == nullptr) {
      failed = doing;
      error = errno;
    }
  };
  if (std::fflush(file) != 0) {
    failing("cannot write");
  }
  if (file != stdout && std::fclose(file) != 0) {
    failing("cannot close");
  }
  if (failed == nullptr && !temporary_.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    failing("cannot rename its temporary file to");
  }
  if (failed == nullptr) {
    return;
  }
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
  }
  errno = error;
  Fail(failed);
}

}  // namespace kzd_tool
