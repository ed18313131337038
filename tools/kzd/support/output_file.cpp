#include "support/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/errors.h"
#include "support/stoppable_stream.h"

namespace kzd_tool {
namespace {

// Standard output gets a stream of its own, so that a failed export to it
// is reported here once and stdout's own text is not caught up in it.
std::FILE* Open(const std::string& path) {
  if (path == "-") {
    return OpenStoppableStream(STDOUT_FILENO, false);
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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

OutputFile::OutputFile(const std::string& path)
    : name_(path == "-" ? "standard output" : path), file_(Open(path)) {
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
  const bool flushed = std::fflush(file) == 0;
  const int flush_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!flushed) {
    errno = flush_errno;
    Fail("cannot write");
  }
  if (!closed) {
    Fail("cannot close");
  }
}

}  // namespace kzd_tool
