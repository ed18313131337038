#include "support/memory_limits.h"

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <new>

#include "support/errors.h"

namespace kzd_tool {

void CheckFrameBytes(std::uint64_t bytes, std::uint64_t limit, const std::string& what) {
  if (bytes > limit) {
    throw Failure(what + " takes " + std::to_string(bytes) + " bytes, more than --max-frame-bytes " +
                  std::to_string(limit) + " allows (raise it to go on)");
  }
}

void CheckFrameBytes(const kzd::Reader& reader, std::uint64_t limit) {
  if (!reader.frames().empty()) {
    CheckFrameBytes(reader.info().record_size, limit, reader.path() + ": each frame");
  }
}

FrameBuffer AllocateFrameBuffer(std::uint64_t bytes, const std::string& what) {
  FrameBuffer buffer(bytes <= SIZE_MAX ? new (std::nothrow) std::uint8_t[std::size_t(bytes)] : nullptr);
  if (!buffer) {
    throw Failure("cannot allocate " + std::to_string(bytes) + " bytes for " + what + ": out of memory");
  }
  return buffer;
}

void ReadFramePlanes(kzd::Reader& reader, std::size_t index, kzd::Planes& planes) {
  try {
    reader.ReadFrame(index, planes);
  } catch (const std::bad_alloc&) {
    throw Failure(reader.path() + ": frame " + std::to_string(index) + ": cannot allocate the " +
                  std::to_string(reader.info().record_size) + " bytes of its planes: out of memory");
  }
}

void KeepFreedMemory(std::int64_t bytes) {
  constexpr std::int64_t kMostMmapThreshold = std::int64_t{32} << 20;
  mallopt(M_MMAP_THRESHOLD, int(std::min(bytes, kMostMmapThreshold)));
  mallopt(M_TRIM_THRESHOLD, int(std::min<std::int64_t>(bytes, INT_MAX)));
}

}  // namespace kzd_tool
