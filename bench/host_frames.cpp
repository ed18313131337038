#include "host_frames.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace wirlo_bench {
namespace {

std::uint8_t* Map(std::size_t bytes) {
#if defined(_WIN32)
  void* mapping = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  mapping = mapping == MAP_FAILED ? nullptr : mapping;
#endif
  if (mapping == nullptr) {
    std::fprintf(stderr, "no memory for %zu bytes of host frames\n", bytes);
    std::abort();
  }
  return static_cast<std::uint8_t*>(mapping);
}

void Unmap(std::uint8_t* pixels, std::size_t bytes) {
#if defined(_WIN32)
  static_cast<void>(bytes);
  ::VirtualFree(pixels, 0, MEM_RELEASE);
#else
  munmap(pixels, bytes);
#endif
}

}  // namespace

void FillRandom(std::uint8_t* bytes, std::size_t count, std::uint32_t seed) {
  std::mt19937 engine(seed);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(engine());
  }
}

std::size_t FreshFrameCount(std::size_t frame_bytes) {
  constexpr std::size_t kRingBytes = std::size_t{512} << 20;
  const std::size_t count = (kRingBytes + frame_bytes - 1) / frame_bytes;
  return count < 2 ? 2 : count;
}

HostFrames::HostFrames(std::size_t frame_bytes, std::size_t count)
    : frame_bytes_(frame_bytes), count_(count), pixels_(Map(frame_bytes * count)) {
  FillRandom(pixels_, frame_bytes_, 2);
  for (std::size_t i = 1; i < count_; ++i) {
    std::memcpy(pixels_ + i * frame_bytes_, pixels_, frame_bytes_);
  }
}

HostFrames::~HostFrames() { Unmap(pixels_, frame_bytes_ * count_); }

}  // namespace wirlo_bench
