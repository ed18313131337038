// The KZD file layout, shared by the writer and the reader so that it is
// defined in one place. docs/kzd-format.md describes the same layout in prose.
//
// Every integer is little-endian and is encoded byte by byte: no struct is
// ever copied to or from the file, so padding and host byte order never leak
// into it.
#ifndef KZDLIB2_KZD_FORMAT_H
#define KZDLIB2_KZD_FORMAT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kzd_timing.h"

namespace kzd::format {

// Version 2 ends a closed file with a copy of its header; version 1 files,
// which have none, are still read. Version 3 is version 2 with the picture
// timing in bytes that are reserved before it: only a file that stores some
// timing has it, so that every other file stays as older readers know it.
inline constexpr std::uint32_t kVersion = 2;
inline constexpr std::uint32_t kVersionWithTiming = 3;
inline constexpr std::uint32_t kOldestVersion = 1;
inline constexpr std::uint32_t kNewestVersion = kVersionWithTiming;
inline constexpr std::uint32_t kFirstVersionWithTrailer = 2;

// The file header: magic, version, sizes and flags, the frame count, and an
// XXH3-64 of the bytes before it.
inline constexpr std::size_t kFileHeaderSize = 64;
// The line-ending and end-of-file bytes expose a file mangled by text-mode
// transfers, as they would be changed too.
inline constexpr std::array<std::uint8_t, 8> kFileMagic = {'K', 'Z', 'D', '2', 0x0D, 0x0A, 0x1A, 0x0A};

// The trailer: the closed file's header again, after the last record, so
// that a file whose first header is damaged can still be read. Its own magic
// keeps it from ever being taken for the header, or the header for it.
inline constexpr std::size_t kTrailerSize = kFileHeaderSize;
inline constexpr std::array<std::uint8_t, 8> kTrailerMagic = {'K', 'Z', 'D', 'T', 0x0D, 0x0A, 0x1A, 0x0A};
enum class HeaderCopy { kHeader, kTrailer };

// Where each field of the file header lies.
inline constexpr std::size_t kFileVersionAt = 8;
inline constexpr std::size_t kFileHeaderSizeAt = 12;
inline constexpr std::size_t kFileFlagsAt = 16;
inline constexpr std::size_t kFileWidthAt = 20;
inline constexpr std::size_t kFileHeightAt = 24;
inline constexpr std::size_t kFileReserved1At = 28;  // 4 bytes of zeros before version 3
inline constexpr std::size_t kFileFrameCountAt = 32;
inline constexpr std::size_t kFileReserved2At = 40;  // 16 bytes of zeros before version 3
inline constexpr std::size_t kFileChecksumAt = 56;
// Version 3 keeps the picture timing in the reserved bytes.
inline constexpr std::size_t kFileFieldOrderAt = kFileReserved1At;
inline constexpr std::size_t kFileRateNumAt = kFileReserved2At;
inline constexpr std::size_t kFileRateDenAt = 44;
inline constexpr std::size_t kFileSarNumAt = 48;
inline constexpr std::size_t kFileSarDenAt = 52;

// File header flags. Bits not listed are reserved and must be zero.
inline constexpr std::uint32_t kFlagFields = 1u << 0;  // frames are two interlaced fields
inline constexpr std::uint32_t kFlagAlpha = 1u << 1;   // records carry two alpha planes
inline constexpr std::uint32_t kFlagClosed = 1u << 2;  // the writer finished: frame_count is final
inline constexpr std::uint32_t kKnownFlags = kFlagFields | kFlagAlpha | kFlagClosed;

// The largest frame, in pixels: the plug-in sizes its planes with 32-bit
// signed arithmetic.
inline constexpr std::int64_t kMaxPixels = INT32_MAX;

// The record header in front of every frame's payload.
inline constexpr std::size_t kRecordHeaderSize = 40;
inline constexpr std::array<std::uint8_t, 4> kRecordMagic = {'K', 'Z', 'D', 'F'};
// Where each field of the record header lies.
inline constexpr std::size_t kRecordTagAt = 4;
inline constexpr std::size_t kRecordIndexAt = 8;
inline constexpr std::size_t kRecordVideoSizeAt = 16;
inline constexpr std::size_t kRecordAlphaSizeAt = 20;
inline constexpr std::size_t kRecordPayloadHashAt = 24;
inline constexpr std::size_t kRecordChecksumAt = 32;

struct FileHeader {
  std::uint32_t version = kVersion;
  std::uint32_t header_size = kFileHeaderSize;
  std::uint32_t flags = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t frame_count = 0;  // 0 until the writer closes the file
  KZDPictureTiming timing{};      // all zero, as they must be, before version 3
};

// Whether any of the timing is stored: only then is the file version 3.
inline bool StoresTiming(const KZDPictureTiming& timing) {
  return timing.rate_num != 0 || timing.rate_den != 0 || timing.sar_num != 0 || timing.sar_den != 0 ||
         timing.field_order != KZD_FIELD_ORDER_UNSET;
}
// What is wrong with `timing` for a version-3 header, and the header byte it
// lies at; `what` is empty when nothing is. A ratio is 0/0 (not stored) or
// has both terms non-zero, and the field order is one of KZD_FIELD_ORDER_*.
struct TimingFault {
  std::size_t at = 0;
  std::string what;
};
TimingFault CheckTiming(const KZDPictureTiming& timing);

struct RecordHeader {
  std::uint32_t tag = 0;
  std::uint64_t frame_index = 0;
  std::uint32_t video_plane_size = 0;  // bytes of each field's UYVY plane
  std::uint32_t alpha_plane_size = 0;  // bytes of each field's alpha plane, 0 without alpha
  std::uint64_t payload_hash = 0;      // XXH3-64 of the payload, planes in file order
};

using FileHeaderBytes = std::array<std::uint8_t, kFileHeaderSize>;
using RecordHeaderBytes = std::array<std::uint8_t, kRecordHeaderSize>;

// Encoding fills in the magic, the reserved zeros and the checksum; the
// timing goes where version 3 keeps it, which leaves zeros there without it.
FileHeaderBytes Encode(const FileHeader& header, HeaderCopy copy = HeaderCopy::kHeader);
RecordHeaderBytes Encode(const RecordHeader& header);

// What decoding found besides the fields, so that the reader can say exactly
// which part of the bytes is wrong.
struct DecodeCheck {
  bool magic_ok = false;
  bool reserved_zero = false;  // the bytes reserved before version 3 are all zero
  bool checksum_ok = false;
  std::uint64_t stored_checksum = 0;
  std::uint64_t computed_checksum = 0;
};
DecodeCheck Decode(const FileHeaderBytes& bytes, FileHeader& header, HeaderCopy copy = HeaderCopy::kHeader);
DecodeCheck Decode(const RecordHeaderBytes& bytes, RecordHeader& header);

// The byte sizes of a frame's planes; both fit in 32 bits for every size
// that ValidFrameSize accepts.
inline bool ValidFrameSize(std::int64_t width, std::int64_t height) {
  // Divided rather than multiplied: sizes read from a file may be anything.
  return width >= 1 && height >= 2 && height % 2 == 0 && width <= kMaxPixels / height;
}
// Each field has height/2 lines of 2 bytes per pixel.
inline std::uint32_t VideoPlaneSize(std::uint32_t width, std::uint32_t height) {
  return static_cast<std::uint32_t>(std::uint64_t{width} * height);
}
// Each field has height/2 lines of 1 byte per pixel.
inline std::uint32_t AlphaPlaneSize(std::uint32_t width, std::uint32_t height) {
  return static_cast<std::uint32_t>(std::uint64_t{width} * height / 2);
}
inline std::uint64_t PayloadSize(const RecordHeader& header) {
  return 2 * std::uint64_t{header.video_plane_size} + 2 * std::uint64_t{header.alpha_plane_size};
}
// The planes' sizes of every record in a file of this frame size.
inline RecordHeader RecordSizes(std::uint32_t width, std::uint32_t height, bool alpha) {
  RecordHeader header;
  header.video_plane_size = VideoPlaneSize(width, height);
  header.alpha_plane_size = alpha ? AlphaPlaneSize(width, height) : 0;
  return header;
}

// The payload checksum over pieces of the payload given in file order, so
// that a reader never needs a whole frame in memory to check it.
class PayloadHasher {
 public:
  PayloadHasher();
  ~PayloadHasher();
  PayloadHasher(const PayloadHasher&) = delete;
  PayloadHasher& operator=(const PayloadHasher&) = delete;
  void Update(const void* data, std::size_t size);
  std::uint64_t Digest() const;

 private:
  // The library's XXH3 state, whose layout and (inlined) name belong to the
  // library: obtained from it, and not named here.
  void* state_;
};

// The payload checksum over the planes in file order, sized by `header`; the
// alpha planes are not read when the header has none.
std::uint64_t PayloadHash(const RecordHeader& header, const void* even_video, const void* odd_video,
                          const void* even_alpha, const void* odd_alpha);

}  // namespace kzd::format

#endif  // KZDLIB2_KZD_FORMAT_H
