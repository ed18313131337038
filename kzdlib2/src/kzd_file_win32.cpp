// The file operations on Windows.
#include <windows.h>

#include <algorithm>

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

// handle_'s "no file" value, -1, is INVALID_HANDLE_VALUE.
HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// One WriteFile call writes at most a DWORD's worth; a round gigabyte keeps
// the calls few and the count far from the limit.
constexpr std::size_t kMaxWrite = std::size_t{1} << 30;

}  // namespace

File::~File() {
  if (Handle(handle_) != INVALID_HANDLE_VALUE) {
    ::CloseHandle(Handle(handle_));
  }
}

bool File::Create(const char* path, std::string* reason) {
  // Readers may look at the file while it is being written, as on POSIX.
  const HANDLE file = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Failed(reason);
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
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

}  // namespace kzd::os
