// The file operations on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "kzd_file.h"

namespace kzd::os {
namespace {

// The header is rewritten in place when the file is closed, which a
// stream cannot take.
constexpr const char* kNotSeekable =
    "it is a named pipe or a socket, and a KZD file is written with positioned writes: give a file's name";

bool Failed(std::string* reason) {
  *reason = std::system_category().message(errno);
  return false;
}

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

// File systems that cannot sync (EINVAL) or are read-only (EROFS) have
// nothing to write back: that is not a failure.
bool Fsynced(int fd) { return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

// Linux's open-file-description locks belong to the open file, not to the
// process, so they also keep apart two writers in one process that reached
// the file under two names; elsewhere flock does the same.
#if defined(F_OFD_SETLK)
// A lock on the whole file, however far it grows: the writer's is a write
// lock.
struct flock WholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;  // to the end, however far the file grows
  return range;
}

bool TakeWriterLock(int fd) {
  struct flock range = WholeFile(F_WRLCK);
  return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

bool LockHeldElsewhere(int fd) {
  // Only asks, taking no lock: a writer starting meanwhile is not turned
  // away. Asked as a read lock, only write locks answer; and only the
  // writer's kind of write lock is the writer: one on an open file
  // description (l_pid -1, where a process's own POSIX lock, lockf's
  // included, gives its process) over the whole file. Other programs' locks
  // are theirs, whatever they are for.
  struct flock range = WholeFile(F_RDLCK);
  return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type == F_WRLCK && range.l_pid == -1 &&
         range.l_start == 0 && range.l_len == 0;
}
#else
bool TakeWriterLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool LockHeldElsewhere(int fd) {
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK;
  }
  ::flock(fd, LOCK_UN);
  return false;
}
#endif

bool Busy(int error) { return error == EAGAIN || error == EACCES || error == EWOULDBLOCK; }

std::string Folder(const char* path) {
  const std::string name(path);
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace

File::~File() {
  if (handle_ >= 0) {
    ::close(Descriptor(handle_));
  }
}

File::Opened File::Create(const char* path, std::string* reason) {
  // Created new, or else opened as it is: it is emptied only once it is ours.
  Opened opened = Opened::kCreated;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    opened = Opened::kReplaced;
    // Without blocking: opening a named pipe for writing waits for a reader
    // that may never come. Blocking writes again once the type is known.
    fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // A name that exists yet leads nowhere, such as a dangling symbolic link,
    // gets its target created; the name was there before, so it stays.
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    }
  }
  // A named pipe without a reader refuses a non-blocking open.
  if (fd < 0 && errno == ENXIO) {
    *reason = kNotSeekable;
    return Opened::kFailed;
  }
  if (fd < 0) {
    Failed(reason);
    return Opened::kFailed;
  }
  handle_ = fd;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    Failed(reason);
    return Opened::kFailed;
  }
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    *reason = kNotSeekable;
    return Opened::kFailed;
  }
  // A device such as /dev/null has no content to keep, and may well be the
  // output of several writers at once: it is neither locked nor emptied.
  if (!S_ISREG(status.st_mode)) {
    return opened;
  }
  if (!TakeWriterLock(fd)) {
    const int error = errno;
    ::close(fd);
    handle_ = -1;
    if (Busy(error)) {
      return Opened::kBusy;
    }
    errno = error;
    Failed(reason);
    return Opened::kFailed;
  }
  if (opened == Opened::kReplaced && !Truncate(0, reason)) {
    return Opened::kFailed;
  }
  return opened;
}

void File::Discard(const char* path) {
  // Removed while the lock is held, so that no other writer has taken the
  // name over in between.
  ::unlink(path);
  ::close(Descriptor(handle_));
  handle_ = -1;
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

bool File::Sync(std::string* reason) { return Fsynced(Descriptor(handle_)) || Failed(reason); }

bool File::Close(std::string* reason) {
  const int fd = Descriptor(handle_);
  handle_ = -1;
  // Retrying close after EINTR could close a descriptor another thread just
  // opened: Linux has released it either way.
  return ::close(fd) == 0 || errno == EINTR || Failed(reason);
}

bool File::SyncDirectoryEntry(const char* path, std::string* reason) {
  const int fd = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return Failed(reason);
  }
  const bool synced = Fsynced(fd);
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced || Failed(reason);
}

bool WriterLockHeld(const char* path) {
  // Non-blocking, as opening a FIFO would otherwise wait for its writer.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool held = LockHeldElsewhere(fd);
  ::close(fd);
  return held;
}

namespace {

FileStatus StatusFrom(const struct stat& status) {
  FileStatus of;
  of.device = static_cast<std::uint64_t>(status.st_dev);
  of.file = static_cast<std::uint64_t>(status.st_ino);
  of.size = static_cast<std::uint64_t>(status.st_size);
#if defined(__APPLE__)
  const struct timespec& modified = status.st_mtimespec;
#else
  const struct timespec& modified = status.st_mtim;
#endif
  of.modified = std::int64_t(modified.tv_sec) * 1000000000 + modified.tv_nsec;
  return of;
}

ReadFile::Kind KindOf(mode_t mode) {
  return S_ISREG(mode)                    ? ReadFile::Kind::kRegular
         : S_ISDIR(mode)                  ? ReadFile::Kind::kFolder
         : S_ISFIFO(mode)                 ? ReadFile::Kind::kPipe
         : S_ISCHR(mode) || S_ISBLK(mode) ? ReadFile::Kind::kDevice
         : S_ISSOCK(mode)                 ? ReadFile::Kind::kSocket
                                          : ReadFile::Kind::kOther;
}

}  // namespace

FileStatus StatusOf(const char* path) {
  struct stat status {};
  return ::stat(path, &status) == 0 ? StatusFrom(status) : FileStatus{};
}

ReadFile::~ReadFile() { Close(); }

void ReadFile::Close() {
  if (handle_ >= 0) {
    ::close(Descriptor(handle_));
    handle_ = -1;
  }
}

bool ReadFile::Open(const char* path) {
  Close();
  kind_ = Kind::kOther;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A socket has a name but no open: told by the name alone, which is
    // all there is.
    const int error = errno;
    struct stat status {};
    if (error == ENXIO && ::stat(path, &status) == 0 && S_ISSOCK(status.st_mode)) {
      kind_ = Kind::kSocket;
      return true;
    }
    errno = error;
    return false;
  }
  handle_ = fd;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    Close();
    errno = error;
    return false;
  }
  kind_ = KindOf(status.st_mode);
  // Reads of a regular file wait for the disk, as they should.
  if (kind_ == Kind::kRegular) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return true;
}

FileStatus ReadFile::Status() const {
  struct stat status {};
  return handle_ >= 0 && ::fstat(Descriptor(handle_), &status) == 0 ? StatusFrom(status) : FileStatus{};
}

bool ReadFile::ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t* done) {
  *done = 0;
  // Moved to, not read with pread: the file's position shows how far a
  // reading has come to whoever watches it (/proc/PID/fdinfo, say).
  if (::lseek(Descriptor(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return false;
  }
  while (*done < size) {
    const ssize_t got = ::read(Descriptor(handle_), static_cast<char*>(data) + *done, size - *done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return got == 0;
    }
    *done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace kzd::os
