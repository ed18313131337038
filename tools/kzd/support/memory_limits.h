// Bounded memory: no buffer is sized from a claim (a header, a size on the
// command line) before the claim is checked against a limit the user can
// raise, and an allocation that fails says what it was for.
#ifndef KZD_TOOL_MEMORY_LIMITS_H
#define KZD_TOOL_MEMORY_LIMITS_H

#include <cstdint>
#include <memory>
#include <string>

#include "kzd_reader.h"

namespace kzd_tool {

// 1 GiB: an 8K frame of BGRA (7680x4320) takes an eighth of it.
inline constexpr std::uint64_t kDefaultMaxFrameBytes = std::uint64_t{1} << 30;
// 16384x16384, checked from a PNG's header before it is decoded.
inline constexpr std::uint64_t kDefaultMaxPngPixels = std::uint64_t{16384} * 16384;

// Throws Failure when `what` (such as "a 20000x20000 frame") needs more than
// `limit` bytes, naming the option that raises it.
void CheckFrameBytes(std::uint64_t bytes, std::uint64_t limit, const std::string& what);

// CheckFrameBytes for the frames of a file being read, each read into
// planes of about its record's size; a file without frames reads none.
void CheckFrameBytes(const kzd::Reader& reader, std::uint64_t limit);

// `bytes` of frame memory for `what`, left uninitialised: its pages cost
// nothing until a frame is read into them. Throws Failure naming `what`
// when there is not enough memory.
using FrameBuffer = std::unique_ptr<std::uint8_t[]>;
FrameBuffer AllocateFrameBuffer(std::uint64_t bytes, const std::string& what);

// Reader::ReadFrame, with running out of memory for the planes reported as
// a failure of that frame rather than a bare std::bad_alloc.
void ReadFramePlanes(kzd::Reader& reader, std::size_t index, kzd::Planes& planes);

// Buffers that are freed and obtained again for every frame: with glibc's
// defaults each large one is a fresh mapping, faulted in page by page and
// unmapped when freed, which can cost more than the work done in it. Blocks
// of up to `bytes` (at most 32 MiB, glibc's limit) then stay in the heap,
// and the heap is not trimmed below `bytes`.
void KeepFreedMemory(std::int64_t bytes);

}  // namespace kzd_tool

#endif  // KZD_TOOL_MEMORY_LIMITS_H
