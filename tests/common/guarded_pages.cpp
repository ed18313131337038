#include "guarded_pages.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace wirlo_test {
namespace {

#if defined(_WIN32)
std::size_t PageSize() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwPageSize;
}

void* Map(std::size_t size) {
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

bool Forbid(void* page, std::size_t size) {
  DWORD previous = 0;
  return ::VirtualProtect(page, size, PAGE_NOACCESS, &previous) != 0;
}

void Unmap(void* base, std::size_t /*size*/) { ::VirtualFree(base, 0, MEM_RELEASE); }
#else
std::size_t PageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

void* Map(std::size_t size) {
  void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return mapping == MAP_FAILED ? nullptr : mapping;
}

bool Forbid(void* page, std::size_t size) { return ::mprotect(page, size, PROT_NONE) == 0; }

void Unmap(void* base, std::size_t size) { ::munmap(base, size); }
#endif

}  // namespace

GuardedPages::GuardedPages(std::size_t size) {
  const std::size_t page = PageSize();
  usable_ = (size + page - 1) / page * page;
  mapped_ = usable_ + page;
  base_ = static_cast<std::uint8_t*>(Map(mapped_));
  guarded_ = base_ != nullptr && Forbid(base_ + usable_, page);
}

GuardedPages::~GuardedPages() {
  if (base_ != nullptr) {
    Unmap(base_, mapped_);
  }
}

}  // namespace wirlo_test
