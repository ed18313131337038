// Memory followed by a page that faults on any access, so that a function
// reading or writing even one byte past the end of its data crashes in
// every build, not only under the address sanitizer.
#ifndef WIRLO_TESTS_GUARDED_PAGES_H
#define WIRLO_TESTS_GUARDED_PAGES_H

#include <cstddef>
#include <cstdint>

namespace wirlo_test {

class GuardedPages {
 public:
  // At least `size` readable and writable bytes, rounded up to whole pages.
  explicit GuardedPages(std::size_t size);
  ~GuardedPages();
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  // Null when the system refused the memory or the guard.
  std::uint8_t* begin() const { return guarded_ ? base_ : nullptr; }
  // Where the guard page starts: data of n bytes placed at end() - n ends
  // right at it.
  std::uint8_t* end() const { return guarded_ ? base_ + usable_ : nullptr; }

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t usable_ = 0;
  std::size_t mapped_ = 0;
  bool guarded_ = false;
};

}  // namespace wirlo_test

#endif  // WIRLO_TESTS_GUARDED_PAGES_H
