// The file operations on POSIX systems.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "kzd_file.h"

namespace kzd::os {
namespace {

bool Failed(std::string* reason) {
  *reason = std::system_category().message(errno);
  return false;
}

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

File::~File() {
  if (handle_ >= 0) {
    ::close(Descriptor(handle_));
  }
}

bool File::Create(const char* path, std::string* reason) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return Failed(reason);
  }
  handle_ = fd;
  return true;
}

bool File::WriteGathered(std::uint64_t offset, const Chunk* chunks, std::size_t count, std::string* reason) {
  if (count > kMaxChunks) {
    errno = EINVAL;
    return Failed(reason);
  }
  iovec iov[kMaxChunks];
  int pending = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (chunks[i].size != 0) {
      iov[pending++] = iovec{const_cast<void*>(chunks[i].data), chunks[i].size};
    }
  }
  iovec* next = iov;
  while (pending > 0) {
    const ssize_t written = ::pwritev(Descriptor(handle_), next, pending, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Failed(reason);
    }
    if (written == 0) {
      errno = ENOSPC;
      return Failed(reason);
    }
    offset += static_cast<std::uint64_t>(written);
    // Step over what went out: whole chunks, then the front of one.
    auto left = static_cast<std::size_t>(written);
    while (pending > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --pending;
    }
    if (left != 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  return true;
}

bool File::Truncate(std::uint64_t size, std::string* reason) {
  while (::ftruncate(Descriptor(handle_), static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) {
      return Failed(reason);
    }
  }
  return true;
}

bool File::Reserve(std::uint64_t begin, std::uint64_t end) {
#if defined(__linux__)
  return ::fallocate(Descriptor(handle_), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(begin),
                     static_cast<off_t>(end - begin)) == 0;
#else
  // posix_fallocate would change the size, or write zeros where it cannot allocate.
  static_cast<void>(begin);
  static_cast<void>(end);
  return false;
#endif
}

void File::WriteBehind(std::uint64_t begin, std::uint64_t end) {
#if defined(__linux__)
  // The page under `end` is still being filled by the next write; left out,
  // it is not written twice, and that write never waits for it on a device
  // that keeps pages stable while they are written.
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  end -= end % page;
  if (end > begin) {
    ::sync_file_range(Descriptor(handle_), static_cast<off_t>(begin), static_cast<off_t>(end - begin),
                      SYNC_FILE_RANGE_WRITE);
  }
  // Only clean pages are dropped: those still being written out stay, and
  // go with a later call, as every call covers the whole front of the file.
  ::posix_fadvise(Descriptor(handle_), 0, static_cast<off_t>(begin), POSIX_FADV_DONTNEED);
#else
  // Other systems write behind on their own schedule.
  static_cast<void>(begin);
  static_cast<void>(end);
#endif
}

bool File::Sync(std::string* reason) {
  if (::fsync(Descriptor(handle_)) != 0 && errno != EINVAL && errno != EROFS) {
    return Failed(reason);
  }
  return true;
}

bool File::Close(std::string* reason) {
  const int fd = Descriptor(handle_);
  handle_ = -1;
  // Retrying close after EINTR could close a descriptor another thread just
  // opened: Linux has released it either way.
  return ::close(fd) == 0 || errno == EINTR || Failed(reason);
}

}  // namespace kzd::os
