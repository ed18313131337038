// The file operations on Windows.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>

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

// The name as the system's wide functions take it. The writer's names are
// text in the process's ANSI code page (CP_ACP), as the A functions read them
// (UTF-8 in a process whose manifest declares it as its code page); the
// reader's are UTF-8 (CP_UTF8) whatever the code page. A name whose full path has
// MAX_PATH characters or more, which the A functions refuse, is made
// absolute (from the current folder, with "." and ".." resolved and "/" read
// as "\") and given the \\?\ prefix, which lifts the limit to the system's
// 32,767 characters on every version of Windows without asking the host to
// opt in; other names go to the system as they are. False, with the reason,
// for bytes that are not text in the code page.
bool WideName(const char* path, UINT code_page, std::wstring* wide, std::string* reason) {
  const int length = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (length == 0) {
    *reason = code_page == CP_UTF8
                  ? std::string("the name is not UTF-8")
                  : "the name is not text in the process's code page (" + std::to_string(::GetACP()) + ")";
    return false;
  }
  wide->resize(std::size_t(length));
  ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, path, -1, wide->data(), length);
  wide->pop_back();  // the terminator, which the string keeps anyway
  // Names already in the system's own form (\\?\..., \\.\...) are left alone.
  const bool system_form = wide->size() >= 4 && wide->compare(0, 2, L"\\\\") == 0 &&
                           ((*wide)[2] == L'?' || (*wide)[2] == L'.') && (*wide)[3] == L'\\';
  if (system_form) {
    return true;
  }
  const DWORD full_length = ::GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  std::wstring full(full_length, L'\0');
  const DWORD written = ::GetFullPathNameW(wide->c_str(), full_length, full.data(), nullptr);
  if (full_length == 0 || written == 0 || written >= full_length) {
    return Failed(reason);
  }
  full.resize(written);
  if (full.size() < MAX_PATH) {
    return true;
  }
  // \\server\share\... becomes \\?\UNC\server\share\..., C:\... \\?\C:\...
  *wide = full.compare(0, 2, L"\\\\") == 0 ? L"\\\\?\\UNC" + full.substr(1) : L"\\\\?\\" + full;
  return true;
}

// The same for the calls that report no reason: empty, which names no file,
// where the name cannot be converted.
std::wstring WideName(const char* path, UINT code_page) {
  std::wstring wide;
  std::string ignored;
  return WideName(path, code_page, &wide, &ignored) ? wide : std::wstring();
}

// handle_'s "no file" value, -1, is INVALID_HANDLE_VALUE.
HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// One ReadFile or WriteFile call moves at most a DWORD's worth; a round
// gigabyte keeps the calls few and the count far from the limit.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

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
  std::wstring name;
  if (!WideName(path, CP_ACP, &name, reason)) {
    return Opened::kFailed;
  }
  const HANDLE file =
      ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  ::DeleteFileW(WideName(path, CP_ACP).c_str());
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
      const auto size = static_cast<DWORD>(std::min(left, kMaxTransfer));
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
  const HANDLE file = ::CreateFileW(WideName(path, CP_UTF8).c_str(), GENERIC_READ,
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

namespace {

std::uint64_t Wide(DWORD high, DWORD low) { return std::uint64_t(high) << 32 | low; }

FileStatus StatusFrom(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  FileStatus of;
  if (::GetFileInformationByHandle(file, &information)) {
    of.device = information.dwVolumeSerialNumber;
    of.file = Wide(information.nFileIndexHigh, information.nFileIndexLow);
    of.size = Wide(information.nFileSizeHigh, information.nFileSizeLow);
    of.modified = std::int64_t(
        Wide(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime));
  }
  return of;
}

// Opens `path` (UTF-8) with `access`, sharing it with every other handle;
// folders open too, so that they can be told apart. errno says why not.
HANDLE OpenShared(const char* path, DWORD access) {
  const std::wstring wide = WideName(path, CP_UTF8);
  if (wide.empty()) {
    errno = *path == '\0' ? ENOENT : EILSEQ;
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE file =
      ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
                ? ENOENT
            : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
                                                                               : EIO;
  }
  return file;
}

}  // namespace

FileStatus StatusOf(const char* path) {
  // No access asked for: the attributes are read whatever the file's sharing.
  const HANDLE file = OpenShared(path, 0);
  if (file == INVALID_HANDLE_VALUE) {
    return {};
  }
  const FileStatus of = StatusFrom(file);
  ::CloseHandle(file);
  return of;
}

ReadFile::~ReadFile() { Close(); }

void ReadFile::Close() {
  if (Handle(handle_) != INVALID_HANDLE_VALUE) {
    ::CloseHandle(Handle(handle_));
    handle_ = -1;
  }
}

bool ReadFile::Open(const char* path) {
  Close();
  kind_ = Kind::kOther;
  const HANDLE file = OpenShared(path, GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  BY_HANDLE_FILE_INFORMATION information{};
  const bool folder = ::GetFileInformationByHandle(file, &information) &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const DWORD type = ::GetFileType(file);
  kind_ = folder                   ? Kind::kFolder
          : type == FILE_TYPE_DISK ? Kind::kRegular
          : type == FILE_TYPE_PIPE ? Kind::kPipe
          : type == FILE_TYPE_CHAR ? Kind::kDevice
                                   : Kind::kOther;
  return true;
}

FileStatus ReadFile::Status() const {
  return Handle(handle_) != INVALID_HANDLE_VALUE ? StatusFrom(Handle(handle_)) : FileStatus{};
}

bool ReadFile::ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t* done) {
  *done = 0;
  while (*done < size) {
    const std::uint64_t at = offset + *done;
    OVERLAPPED where{};
    where.Offset = DWORD(at);
    where.OffsetHigh = DWORD(at >> 32);
    const DWORD part = DWORD(std::min<std::size_t>(size - *done, kMaxTransfer));
    DWORD got = 0;
    if (!::ReadFile(Handle(handle_), static_cast<char*>(data) + *done, part, &got, &where)) {
      return ::GetLastError() == ERROR_HANDLE_EOF;
    }
    if (got == 0) {
      return true;
    }
    *done += got;
  }
  return true;
}

}  // namespace kzd::os
