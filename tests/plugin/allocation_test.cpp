// The frame writer's heap use. This file replaces malloc and its relatives
// for the whole process, forwarding to the C library's own, and counts (and
// on request fails) only the calls made from the plug-in's code while a
// write is being watched.
#include <gtest/gtest.h>
#include <link.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "kzd_writer_double.h"
#include "plugin_host.h"
#include "random_bytes.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// Plain data only: allocations start before any constructor runs.
struct Watch {
  bool armed;
  std::uintptr_t plugin_begin;
  std::uintptr_t plugin_end;
  int fail_at;  // 1 for the first allocation; 0 for none
  int attempts;
  std::size_t bytes;
  int live;  // obtained by the plug-in and not yet freed
  void* pointers[256];
};
Watch watch;

bool ByPlugin(const void* return_address) {
  const auto address = reinterpret_cast<std::uintptr_t>(return_address);
  return watch.armed && address >= watch.plugin_begin && address < watch.plugin_end;
}

// Counts one request; false when it is the one chosen to fail.
bool Grant(std::size_t size) {
  ++watch.attempts;
  watch.bytes += size;
  return watch.attempts != watch.fail_at;
}

void* Track(void* pointer) {
  if (pointer != nullptr) {
    // Past the table's end the pointer is only counted: it then stays live,
    // which fails the test, as so many allocations should.
    if (watch.live < static_cast<int>(std::size(watch.pointers))) {
      watch.pointers[watch.live] = pointer;
    }
    ++watch.live;
  }
  return pointer;
}

void Untrack(void* pointer) {
  const int tracked = std::min(watch.live, static_cast<int>(std::size(watch.pointers)));
  for (int i = 0; i < tracked; ++i) {
    if (watch.pointers[i] == pointer) {
      watch.pointers[i] = watch.pointers[tracked - 1];
      --watch.live;
      return;
    }
  }
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (!ByPlugin(__builtin_return_address(0))) {
    return __libc_malloc(size);
  }
  return Grant(size) ? Track(__libc_malloc(size)) : nullptr;
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  if (!ByPlugin(__builtin_return_address(0))) {
    return __libc_calloc(count, size);
  }
  return Grant(count * size) ? Track(__libc_calloc(count, size)) : nullptr;
}

extern "C" void* realloc(void* pointer, std::size_t size) {
  if (!ByPlugin(__builtin_return_address(0))) {
    return __libc_realloc(pointer, size);
  }
  if (!Grant(size)) {
    return nullptr;
  }
  void* moved = __libc_realloc(pointer, size);
  if (moved != nullptr) {
    Untrack(pointer);
    Track(moved);
  }
  return moved;
}

// Not a compiler built-in like the others, so the build's hidden visibility
// would keep it from the plug-in.
extern "C" __attribute__((visibility("default"))) int posix_memalign(void** block, std::size_t alignment,
                                                                     std::size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  if (ByPlugin(__builtin_return_address(0)) && !Grant(size)) {
    return ENOMEM;
  }
  void* obtained = __libc_memalign(alignment, size);
  if (obtained == nullptr) {
    return ENOMEM;
  }
  *block = ByPlugin(__builtin_return_address(0)) ? Track(obtained) : obtained;
  return 0;
}

extern "C" void free(void* pointer) {
  if (pointer != nullptr) {
    Untrack(pointer);
  }
  __libc_free(pointer);
}

namespace {

const wirlo_test::PluginHost& Plugin() {
  static const wirlo_test::PluginHost host(WIRLO_PLUGIN_BESIDE_DOUBLE);
  return host;
}

// The address range of the loaded object that holds `code`.
struct Span {
  const void* code;
  std::uintptr_t begin;
  std::uintptr_t end;
};

int FindSpan(dl_phdr_info* info, std::size_t /*size*/, void* data) {
  auto* span = static_cast<Span*>(data);
  const auto code = reinterpret_cast<std::uintptr_t>(span->code);
  std::uintptr_t begin = UINTPTR_MAX;
  std::uintptr_t end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_LOAD) {
      begin = std::min<std::uintptr_t>(begin, info->dlpi_addr + header.p_vaddr);
      end = std::max<std::uintptr_t>(end, info->dlpi_addr + header.p_vaddr + header.p_memsz);
    }
  }
  if (code < begin || code >= end) {
    return 0;
  }
  span->begin = begin;
  span->end = end;
  return 1;
}

struct WatchedWrite {
  int result;
  int attempts;
  std::size_t bytes;
  int live;
};

class PluginHeap : public testing::Test {
 protected:
  void SetUp() override {
    KzdDoubleReset();
    Span span{reinterpret_cast<const void*>(Plugin().write), 0, 0};
    ASSERT_EQ(dl_iterate_phdr(FindSpan, &span), 1);
    plugin_begin_ = span.begin;
    plugin_end_ = span.end;
  }

  WatchedWrite Write(std::int32_t width, std::int32_t height, const std::uint8_t* pixels, int fail_at) {
    KzdDoubleSetFrameSize(width, height);
    watch = Watch{};
    watch.plugin_begin = plugin_begin_;
    watch.plugin_end = plugin_end_;
    watch.fail_at = fail_at;
    watch.armed = true;
    const int result = Plugin().write(name_, 3, width, height, pixels);
    watch.armed = false;
    return {result, watch.attempts, watch.bytes, watch.live};
  }

  char name_[16] = "frames.kzd";
  std::uintptr_t plugin_begin_ = 0;
  std::uintptr_t plugin_end_ = 0;
};

struct FrameSize {
  std::int32_t width;
  std::int32_t height;
};

constexpr FrameSize kSizes[] = {{2, 2}, {3, 2}, {1, 4}, {64, 48}, {5, 0}, {0, 2}};

TEST_F(PluginHeap, AFailedAllocationRefusesTheFrameAndReleasesTheRest) {
  for (const FrameSize& size : kSizes) {
    const std::vector<std::uint8_t> frame =
        wirlo_test::RandomBytes(4 * std::size_t(size.width) * std::size_t(size.height), 1);
    for (int fail_at = 1; fail_at <= 5; ++fail_at) {
      SCOPED_TRACE(testing::Message()
                   << size.width << " x " << size.height << ", allocation " << fail_at << " fails");
      KzdDoubleReset();
      const WatchedWrite write = Write(size.width, size.height, frame.data(), fail_at);
      // Fewer requests would mean the failure was never injected.
      ASSERT_GE(write.attempts, fail_at);
      EXPECT_EQ(write.result, 0);
      EXPECT_EQ(KzdDoubleCallCount(kKzdDoubleWrite), 0);
      EXPECT_EQ(write.live, 0);
    }
  }
}

// Video planes of width x height, alpha planes of half that, and one line of
// three bytes a pixel; an empty request may take a byte.
TEST_F(PluginHeap, AWriteMakesFiveAllocationsAndFreesThemAll) {
  for (const FrameSize& size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    KzdDoubleReset();
    const std::vector<std::uint8_t> frame =
        wirlo_test::RandomBytes(4 * std::size_t(size.width) * std::size_t(size.height), 2);
    const WatchedWrite write = Write(size.width, size.height, frame.data(), 0);
    EXPECT_EQ(write.result, 1);
    EXPECT_EQ(KzdDoubleCallCount(kKzdDoubleWrite), 1);
    EXPECT_EQ(write.attempts, 5);
    const std::size_t pixels = std::size_t(size.width) * std::size_t(size.height);
    const std::size_t width = std::size_t(size.width);
    std::size_t exact = 0;
    std::size_t with_minimum = 0;
    for (const std::size_t request : {pixels / 2, pixels / 2, pixels, pixels, 3 * width}) {
      exact += request;
      with_minimum += std::max<std::size_t>(request, 1);
    }
    EXPECT_EQ(exact, 3 * pixels + 3 * width);
    EXPECT_GE(write.bytes, exact);
    EXPECT_LE(write.bytes, with_minimum);
    EXPECT_EQ(write.live, 0);
  }
}

// The exception passes through none of the frame writer's code: the writer
// call is guarded, so the buffers are released as after a refusal.
TEST_F(PluginHeap, AnExceptionFromTheWriterReleasesEveryBuffer) {
  const std::vector<std::uint8_t> frame = wirlo_test::RandomBytes(4 * 64 * 48, 3);
  KzdDoubleThrowOnNextCall(kKzdDoubleWrite);
  const WatchedWrite write = Write(64, 48, frame.data(), 0);
  EXPECT_EQ(write.result, 0);
  EXPECT_EQ(KzdDoubleCallCount(kKzdDoubleWrite), 1);
  EXPECT_EQ(write.attempts, 5);
  EXPECT_EQ(write.live, 0);
}

// A host thread that ends inside the writer (pthread_exit, or a
// cancellation) unwinds as it would without the plug-in: the catch around the
// writer call lets that unwinding through, where stopping it would abort the
// process. (The frame's buffers then stay allocated, as the frame writer has
// no cleanup of its own.)
TEST_F(PluginHeap, AThreadEndingInsideTheWriterUnwindsThroughThePlugin) {
  static const std::vector<std::uint8_t> frame = wirlo_test::RandomBytes(4 * 8 * 4, 4);
  KzdDoubleSetFrameSize(8, 4);
  KzdDoubleExitThreadOnNextCall(kKzdDoubleWrite);
  static char name[] = "frames.kzd";
  static int returned = 0;
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, nullptr,
                [](void*) -> void* {
                  Plugin().write(name, 0, 8, 4, frame.data());
                  return &returned;
                },
                nullptr),
            0);
  void* result = &returned;
  ASSERT_EQ(pthread_join(thread, &result), 0);
  EXPECT_EQ(result, nullptr);  // pthread_exit's value: the write never returned
  EXPECT_EQ(KzdDoubleCallCount(kKzdDoubleWrite), 1);
}

TEST_F(PluginHeap, ARefusedFrameHoldsNoMemory) {
  const std::vector<std::uint8_t> frame(4 * 6);
  for (const FrameSize& size : {FrameSize{2, 3}, FrameSize{-2, 2}}) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    const WatchedWrite write = Write(size.width, size.height, frame.data(), 0);
    EXPECT_EQ(write.result, 0);
    EXPECT_EQ(write.live, 0);
  }
}

}  // namespace
