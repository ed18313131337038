// The host's side of every frame benchmark, on Linux and on Windows alike:
// random frames in a ring outside the C runtime's heap, taken in turn.
#ifndef WIRLO_BENCH_HOST_FRAMES_H
#define WIRLO_BENCH_HOST_FRAMES_H

#include <cstddef>
#include <cstdint>

namespace wirlo_bench {

// Random bytes: the path does not branch on pixel values, and random ones
// keep the memory system from seeing a pattern.
void FillRandom(std::uint8_t* bytes, std::size_t count, std::uint32_t seed);

// How many frames of `frame_bytes` make a ring from which every frame comes
// from memory: at least 512 MiB, and at least two frames, 16 times this
// machine's last-level cache and several times the largest in common
// processors. (What the system reports for the cache cannot be trusted in a
// virtual machine: 256 MiB here, where lscpu says 32.)
std::size_t FreshFrameCount(std::size_t frame_bytes);

// `count` copies of one random frame, mapped outside the heap. Freeing a
// block as large as a frame through malloc raises glibc's dynamic mmap and
// trim thresholds above the plug-in's plane sizes, after which the planes
// would never be faulted in again, and the default allocator's cost would
// not show. The program ends when the memory cannot be had.
class HostFrames {
 public:
  HostFrames(std::size_t frame_bytes, std::size_t count);
  ~HostFrames();
  HostFrames(const HostFrames&) = delete;
  HostFrames& operator=(const HostFrames&) = delete;

  // The frames in turn, from the first again after the last.
  const std::uint8_t* Next() {
    const std::uint8_t* frame = pixels_ + next_ * frame_bytes_;
    next_ = (next_ + 1) % count_;
    return frame;
  }

 private:
  std::size_t frame_bytes_;
  std::size_t count_;
  std::size_t next_ = 0;
  std::uint8_t* pixels_ = nullptr;
};

}  // namespace wirlo_bench

#endif  // WIRLO_BENCH_HOST_FRAMES_H
