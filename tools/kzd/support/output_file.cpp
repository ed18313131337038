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

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file a whole output replaces: a symlink's target, so that the draft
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

[[noreturn]] void FailWithErrno(const std::string& what) {
  throw Failure(what + ": " + std::strerror(errno));
}

// Standard output gets a stream of its own, so that a failed export to it
// is reported here once and stdout's own text is not caught up in it. A
// draft is written through a descriptor of the stream's own, so that the
// draft's stays open to land it.
std::FILE* Open(const std::string& path, const Draft* draft) {
  if (path == "-") {
    return OpenStoppableStream(STDOUT_FILENO, false);
  }
  const int fd = draft != nullptr && !draft->in_place()
                     ? fcntl(draft->fd(), F_DUPFD_CLOEXEC, 0)
                     : open(draft != nullptr ? draft->writing().c_str() : path.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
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

Draft::Draft(const std::string& path) : path_(LinkTarget(path)) {
  struct stat replaced {};
  const bool replacing = stat(path_.c_str(), &replaced) == 0;
  if (path == "-" || (replacing && !S_ISREG(replaced.st_mode))) {
    writing_ = path_;
    return;
  }
  // A file with no name is reached through /proc, by the writers that open
  // it by name and by linkat, which gives it its name.
  fd_ = open(FolderOf(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    writing_ = "/proc/self/fd/" + std::to_string(fd_);
    if (access(writing_.c_str(), F_OK) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  if (fd_ < 0) {
    temporary_ = TemporaryBeside(path_);
    writing_ = temporary_;
    // Created new: a file that happens to have its name is not replaced.
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      temporary_.clear();
      FailWithErrno("cannot create " + path);
    }
  }
  // The permissions of the file it replaces, which it would otherwise lose.
  if (replacing && fchmod(fd_, replaced.st_mode & 07777) != 0) {
    const int error = errno;
    Discard();
    errno = error;
    FailWithErrno("cannot create " + path);
  }
}

Draft::~Draft() { Discard(); }

void Draft::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
    temporary_.clear();
  }
}

void Draft::Land() {
  if (in_place()) {
    return;
  }
  const std::string failure = "cannot rename its temporary file to " + path_;
  if (temporary_.empty()) {
    // A new name is given at once; a file that is there is replaced by a
    // rename, from a name the draft is given for the moment.
    if (linkat(AT_FDCWD, writing_.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    const std::string beside = TemporaryBeside(path_);
    if (errno != EEXIST ||
        linkat(AT_FDCWD, writing_.c_str(), AT_FDCWD, beside.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      FailWithErrno(failure);
    }
    temporary_ = beside;
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    FailWithErrno(failure);
  }
  temporary_.clear();
  close(fd_);
  fd_ = -1;
}

OutputFile::OutputFile(const std::string& path, Landing landing)
    : name_(path == "-" ? "standard output" : path),
      draft_(landing == Landing::kWhole ? std::make_unique<Draft>(path) : nullptr),
      file_(Open(path, draft_.get())) {
  if (file_ == nullptr) {
    Fail("cannot create");
  }
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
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
  if (failed != nullptr) {
    errno = error;
    Fail(failed);
  }
  if (draft_) {
    draft_->Land();
  }
}

}  // namespace kzd_tool
