// libFuzzer target for the KZD reader: any bytes, as a file, must give a
// kzd::Error, or frames that each verify or fail with one, the same way
// whether read whole or checked in pieces; never a crash, a hang or a huge
// allocation.
//
// Each input is read twice: as it is, and with its checksums sealed again.
// Unsealed, nearly every mutation stops at a checksum; sealed, mutations of
// the header fields, record headers and plane sizes reach the checks behind
// them.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kzd_format.h"
#include "kzd_reader.h"

namespace {

namespace format = kzd::format;

// The reader opens paths; a memory file under /proc/self/fd is one that
// never touches a disk.
const std::string& MemoryFile() {
  static const std::string path = [] {
    const int fd = memfd_create("kzd-fuzz", 0);
    if (fd < 0) {
      std::abort();
    }
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void Store(const std::uint8_t* data, std::size_t size) {
  const int fd = std::stoi(MemoryFile().substr(MemoryFile().rfind('/') + 1));
  if (ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
    std::abort();
  }
}

// Whether `check` runs without a kzd::Error.
template <typename Check>
bool Passes(Check&& check) {
  try {
    check();
    return true;
  } catch (const kzd::Error&) {
    return false;
  }
}

void ReadAll() {
  try {
    kzd::Reader reader(MemoryFile());
    kzd::Planes planes;
    for (std::size_t i = 0; i < reader.frames().size(); ++i) {
      // Each frame on its own, as damage stops only its frame; reading a
      // frame and checking it in pieces must agree.
      const bool read = Passes([&] { reader.ReadFrame(i, planes); });
      if (read != Passes([&] { reader.VerifyFrame(i); })) {
        std::abort();
      }
    }
  } catch (const kzd::Error&) {
    // A clear refusal is a correct answer to a damaged file.
  }
}

// Gives the file header, the copy of it at the end (when the last bytes have
// its magic), and every whole record that the header's sizes imply, valid
// checksums, keeping every field as the input has it.
std::vector<std::uint8_t> Sealed(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  if (size < format::kFileHeaderSize) {
    return bytes;
  }
  format::FileHeaderBytes file_bytes;
  std::copy_n(bytes.begin(), file_bytes.size(), file_bytes.begin());
  format::FileHeader header;
  format::Decode(file_bytes, header);
  file_bytes = format::Encode(header);
  std::copy(file_bytes.begin(), file_bytes.end(), bytes.begin());
  if (size >= format::kFileHeaderSize + format::kTrailerSize) {
    const auto trailer_at = bytes.end() - format::kTrailerSize;
    format::FileHeaderBytes trailer_bytes;
    std::copy_n(trailer_at, trailer_bytes.size(), trailer_bytes.begin());
    format::FileHeader trailer;
    if (format::Decode(trailer_bytes, trailer, format::HeaderCopy::kTrailer).magic_ok) {
      trailer_bytes = format::Encode(trailer, format::HeaderCopy::kTrailer);
      std::copy(trailer_bytes.begin(), trailer_bytes.end(), trailer_at);
    }
  }
  if (!format::ValidFrameSize(header.width, header.height)) {
    return bytes;
  }
  const format::RecordHeader sizes =
      format::RecordSizes(header.width, header.height, (header.flags & format::kFlagAlpha) != 0);
  const std::uint64_t record_size = format::kRecordHeaderSize + format::PayloadSize(sizes);
  for (std::uint64_t at = format::kFileHeaderSize; at + record_size <= size; at += record_size) {
    std::uint8_t* record = bytes.data() + at;
    format::RecordHeaderBytes record_bytes;
    std::copy_n(record, record_bytes.size(), record_bytes.begin());
    format::RecordHeader fields;
    format::Decode(record_bytes, fields);
    const std::uint8_t* planes = record + format::kRecordHeaderSize;
    fields.payload_hash = format::PayloadHash(
        sizes, planes, planes + sizes.video_plane_size, planes + 2 * std::uint64_t{sizes.video_plane_size},
        planes + 2 * std::uint64_t{sizes.video_plane_size} + sizes.alpha_plane_size);
    record_bytes = format::Encode(fields);
    std::copy(record_bytes.begin(), record_bytes.end(), record);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Store(data, size);
  ReadAll();
  const std::vector<std::uint8_t> sealed = Sealed(data, size);
  Store(sealed.data(), sealed.size());
  ReadAll();
  return 0;
}
