#include "support/stoppable_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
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
  // is writable; a larger write could block again after part of it, where a
  // stop signal that came just before it would not end it.
  bool in_pieces;
  std::size_t pipe_size;  // a pipe's capacity, which may take more; 0 for anything else
  std::size_t page;       // what one of a pipe's buffers holds
};

// How much a writable pipe takes without blocking: its capacity less the
// buffers its queued bytes may fill, one more counted for a buffer the
// reader has begun and one a write has begun. Filled buffers are the rule
// with the large writes made here; PIPE_BUF at least, which POLLOUT
// promises, and that alone for a socket.
std::size_t Room(const Target& target) {
  int queued = 0;
  if (target.pipe_size == 0 || ioctl(target.fd, FIONREAD, &queued) != 0 || queued < 0) {
    return PIPE_BUF;
  }
  const std::size_t used = (std::size_t(queued) + target.page - 1) / target.page * target.page + target.page;
  return std::max<std::size_t>(PIPE_BUF, target.pipe_size > used ? target.pipe_size - used : 0);
}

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
    const std::size_t piece = target.in_pieces ? std::min(size - written, Room(target)) : size - written;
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
  const int pipe_size = in_pieces && S_ISFIFO(status.st_mode) ? fcntl(fd, F_GETPIPE_SZ) : -1;
  auto* target = new Target{fd, owns_fd, in_pieces, pipe_size > 0 ? std::size_t(pipe_size) : 0,
                            std::size_t(std::max(sysconf(_SC_PAGESIZE), long{PIPE_BUF}))};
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
