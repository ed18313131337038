#include "support/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "support/errors.h"
#include "support/stoppable_stream.h"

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

// The file a whole output replaces: a symlink's target, so that the rename
// lands there and the link stays a link. A link that names nothing yet
// names the file to create.
std::string LinkTarget(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) {
    return path;
  }
  const std::filesystem::path link(path);
  const std::filesystem::path target = link.parent_path() / std::filesystem::read_symlink(link, error);
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, error);
  return error ? path : resolved.string();
}

// Landing::kWhole for a regular file or a new name only: standard output,
// a named pipe or a device under `path` is written as it is, never renamed
// over.
bool LandsWhole(const std::string& path, OutputFile::Landing landing) {
  struct stat status {};
  return landing == OutputFile::Landing::kWhole && path != "-" &&
         (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode));
}

// Standard output gets a stream of its own, so that a failed export to it
// is reported here once and stdout's own text is not caught up in it. A
// temporary is created new: a file that happens to have its name is not
// replaced. It takes the permissions of the file it will replace, which a
// rename would otherwise lose.
std::FILE* Open(const std::string& path, const std::string& temporary) {
  if (path == "-") {
    return OpenStoppableStream(STDOUT_FILENO, false);
  }
  const int fd = temporary.empty() ? open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
                                   : open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return nullptr;
  }
  struct stat replaced {};
  if (!temporary.empty() && stat(path.c_str(), &replaced) == 0 && fchmod(fd, replaced.st_mode & 07777) != 0) {
    const int error = errno;
    close(fd);
    std::remove(temporary.c_str());
    errno = error;
    return nullptr;
  }
  std::FILE* stream = OpenStoppableStream(fd, true);
  if (stream == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return stream;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, Landing landing)
    : name_(path == "-" ? "standard output" : path),
      path_(landing == Landing::kWhole ? LinkTarget(path) : path),
      temporary_(LandsWhole(path_, landing) ? TemporaryBeside(path_) : std::string()),
      file_(Open(path_, temporary_)) {
  if (file_ == nullptr) {
    Fail("cannot create");
  }
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) {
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
  if (std::fclose(file) != 0) {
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

WholeFileName::WholeFileName(const std::string& path)
    : path_(LinkTarget(path)),
      temporary_(LandsWhole(path_, OutputFile::Landing::kWhole) ? TemporaryBeside(path_) : std::string()) {}

WholeFileName::~WholeFileName() {
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
  }
}

void WholeFileName::Land() {
  if (temporary_.empty()) {
    return;
  }
  // The permissions of the file it replaces, which the rename would lose.
  struct stat replaced {};
  if ((stat(path_.c_str(), &replaced) == 0 && chmod(temporary_.c_str(), replaced.st_mode & 07777) != 0) ||
      std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw Failure("cannot rename its temporary file to " + path_ + ": " + std::strerror(errno));
  }
  temporary_.clear();
}

}  // namespace kzd_tool
