#include "support/stoppable_stream.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "support/stop_signals.h"

namespace kzd_tool {
namespace {

struct Target {
  int fd;
  bool owns_fd;
  // A pipe or socket takes PIPE_BUF bytes without blocking once poll says it
  // is writable; a larger write could block again after part of it.
  bool in_pieces;
};

// Waits until `fd` takes bytes; false when a stop signal came and it takes
// none at once.
bool WaitUntilWritable(int fd) {
  for (;;) {
    const bool stopped = StopSignal() != 0;
    pollfd waits[2] = {{fd, POLLOUT, 0}, {StopWakeDescriptor(), POLLIN, 0}};
    const int ready = poll(waits, stopped || waits[1].fd < 0 ? 1 : 2, stopped ? 0 : -1);
    if (ready < 0 && errno != EINTR) {
      return true;  // the write itself then reports the descriptor's error
    }
    if (ready > 0 && waits[0].revents != 0) {
      return true;
    }
    if (stopped) {
      return false;
    }
  }
}

ssize_t WriteUntilStopped(void* cookie, const char* data, std::size_t size) {
  const Target& target = *static_cast<const Target*>(cookie);
  std::size_t written = 0;
  while (written < size) {
    if (!WaitUntilWritable(target.fd)) {
      errno = EINTR;
      break;
    }
    const std::size_t piece =
        target.in_pieces ? std::min<std::size_t>(size - written, PIPE_BUF) : size - written;
    const ssize_t n = write(target.fd, data + written, piece);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      break;
    }
    written += std::size_t(n);
  }
  // Fewer bytes than asked for make stdio report an error; errno says which.
  return ssize_t(written);
}

int CloseTarget(void* cookie) {
  const Target* target = static_cast<const Target*>(cookie);
  // Linux releases the descriptor even when close fails with EINTR.
  const bool closed = !target->owns_fd || close(target->fd) == 0 || errno == EINTR;
  delete target;
  return closed ? 0 : -1;
}

}  // namespace

std::FILE* OpenStoppableStream(int fd, bool owns_fd) {
  struct stat status {};
  const bool in_pieces = fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
  auto* target = new Target{fd, owns_fd, in_pieces};
  std::FILE* stream = fopencookie(target, "w", {nullptr, WriteUntilStopped, nullptr, CloseTarget});
  if (stream == nullptr) {
    delete target;
    return nullptr;
  }
  if (isatty(fd) == 1) {
    std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);  // lines appear as they are printed, as on stdout
  }
  return stream;
}

void MakeStandardOutputStoppable() {
  std::fflush(stdout);
  std::FILE* stream = OpenStoppableStream(STDOUT_FILENO, true);
  if (stream != nullptr) {
    // glibc's stdout is a variable that may be assigned.
    stdout = stream;
  }
}

}  // namespace kzd_tool
