// The file operations on Windows.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "kzd_file.h"

namespace kzd::os {
namespace {

// The system's text for the calling thread's last error, without the
// trailing period and line break, so that it reads inside a sentence.
bool Failed(std::string* reason) {
  const DWORD error = ::GetLastError();
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  if (length == 0) {
    *reason = "system error " + std::to_string(error);
    return false;
  }
  reason->assign(text, length);
  ::LocalFree(text);
  while (!reason->empty() && (reason->back() == '.' || reason->back() == '\r' || reason->back() == '\n' ||
                              reason->back() == ' ')) {
    reason->pop_back();
  }
  return false;
}

// A UTF-8 path as the system's wide characters; empty when it is not UTF-8.
std::wstring WidePath(const char* path) {
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (length <= 0) {
    return {};
  }
  std::wstring wide(std::size_t(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), length);
  wide.pop_back();  // the terminator the count included
  return wide;
}

// handle_'s "no file" value, -1, is INVALID_HANDLE_VALUE.
HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// One WriteFile call writes at most a DWORD's worth; a round gigabyte keeps
// the calls few and the count far from the limit.
constexpr std::size_t kMaxWrite = std::size_t{1} << 30;

// Windows' byte-range locks stop other handles' reads and writes of the
// range, so the writer's lock covers one byte far past any frame, which
// readers never touch: it only says that a writer holds the file.
OVERLAPPED LockByte() {
  OVERLAPPED at{};
  at.OffsetHigh = 0x40000000;  // 2^62
  return at;
}

bool Lock(HANDLE file, DWORD flags) {
  OVERLAPPED at = LockByte();
  return ::LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

// A reader asking whether the file is being written holds the lock shared
// for a moment; a few short retries keep that from turning a writer away.
bool LockForWriting(HANDLE file) {
  for (int attempt = 0;; ++attempt) {
    if (Lock(file, LOCKFILE_EXCLUSIVE_LOCK)) {
      return true;
    }
    if (::GetLastError() != ERROR_LOCK_VIOLATION || attempt == 4) {
      return false;
    }
    ::Sleep(5);
  }
}

}  // namespace

File::~File() {
  if (Handle(handle_) != INVALID_HANDLE_VALUE) {
    ::CloseHandle(Handle(handle_));
  }
}

File::Opened File::Create(const char* path, std::string* reason) {
  // Opened as it is, not emptied, until the lock says it is ours. Readers may
  // look at the file while it is being written, as on POSIX; another writer
  // may open it too, only to find it locked; and it may be removed while
  // open, which Discard needs. No DELETE access: readers, which do not share
  // it, could not open the file.
  const HANDLE file =
      ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Failed(reason);
    return Opened::kFailed;
  }
  const Opened opened = ::GetLastError() == ERROR_ALREADY_EXISTS ? Opened::kReplaced : Opened::kCreated;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  // Devices such as NUL have no content to keep: neither locked nor emptied.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    return opened;
  }
  if (!LockForWriting(file)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    if (error == ERROR_LOCK_VIOLATION) {
      return Opened::kBusy;
    }
    ::SetLastError(error);
    Failed(reason);
    return Opened::kFailed;
  }
  if (opened == Opened::kReplaced && !Truncate(0, reason)) {
    return Opened::kFailed;
  }
  return opened;
}

void File::Discard(const char* path) {
  // Marked for removal while the lock is held; it goes when the handle closes.
  ::DeleteFileA(path);
  ::CloseHandle(Handle(handle_));
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

// Windows has no gathered write for unaligned memory, so each chunk is
// written in turn, every call at its own offset.
bool File::WriteGathered(std::uint64_t offset, const Chunk* chunks, std::size_t count, std::string* reason) {
  for (std::size_t i = 0; i < count; ++i) {
    const char* data = static_cast<const char*>(chunks[i].data);
    std::size_t left = chunks[i].size;
    while (left > 0) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const auto size = static_cast<DWORD>(std::min(left, kMaxWrite));
      DWORD written = 0;
      if (!::WriteFile(Handle(handle_), data, size, &written, &at)) {
        return Failed(reason);
      }
      if (written == 0) {
        ::SetLastError(ERROR_DISK_FULL);
        return Failed(reason);
      }
      data += written;
      left -= written;
      offset += written;
    }
  }
  return true;
}

bool File::Truncate(std::uint64_t size, std::string* reason) {
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(Handle(handle_), end, nullptr, FILE_BEGIN) || !::SetEndOfFile(Handle(handle_))) {
    return Failed(reason);
  }
  return true;
}

// Allocating ahead without changing the size has no plain call here.
bool File::Reserve(std::uint64_t /*begin*/, std::uint64_t /*end*/) { return false; }

// The cache manager writes behind and trims on its own: nothing to ask.
void File::WriteBehind(std::uint64_t /*begin*/, std::uint64_t /*end*/) {}

bool File::Sync(std::string* reason) {
  // Devices such as NUL have nothing to flush, and refuse to.
  if (::GetFileType(Handle(handle_)) != FILE_TYPE_DISK) {
    return true;
  }
  return ::FlushFileBuffers(Handle(handle_)) || Failed(reason);
}

bool File::Close(std::string* reason) {
  const HANDLE file = Handle(handle_);
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  return ::CloseHandle(file) || Failed(reason);
}

// NTFS journals folder entries; a folder cannot be flushed without special
// rights.
bool File::SyncDirectoryEntry(const char* /*path*/, std::string* /*reason*/) { return true; }

bool WriterLockHeld(const char* path) {
  const HANDLE file = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  // Asking takes the lock shared for a moment, which LockForWriting waits out.
  bool held = false;
  if (::GetFileType(file) == FILE_TYPE_DISK) {
    held = !Lock(file, 0);
    if (!held) {
      OVERLAPPED at = LockByte();
      ::UnlockFileEx(file, 0, 1, 0, &at);
    }
  }
  ::CloseHandle(file);
  return held;
}

void OpenForReading(std::ifstream& in, const char* path) {
  // mingw's streams take wide names, which reach every file whatever the
  // system's code page; a narrow name would be read in that code page.
  const std::wstring wide = WidePath(path);
  if (wide.empty()) {
    errno = *path == '\0' ? ENOENT : EILSEQ;
    in.setstate(std::ios::failbit);
    return;
  }
  in.open(wide.c_str(), std::ios::binary);
}

}  // namespace kzd::os
