#include "kzd_reader.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

#include "kzd_format.h"

namespace kzd {
namespace {

std::string Hex(std::uint64_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

std::string ChecksumMismatch(const format::DecodeCheck& check) {
  return "its checksum is " + Hex(check.stored_checksum) + " but its bytes hash to " +
         Hex(check.computed_checksum);
}

std::string Frame(std::uint64_t index) { return "frame " + std::to_string(index); }

// Where the first non-zero byte of the header's reserved fields lies.
std::uint64_t FirstNonZeroReserved(const format::FileHeaderBytes& bytes) {
  for (std::size_t at = format::kFileReserved1At; at < format::kFileChecksumAt; ++at) {
    const bool reserved = at < format::kFileFrameCountAt || at >= format::kFileReserved2At;
    if (reserved && bytes[at] != 0) {
      return at;
    }
  }
  return format::kFileReserved1At;
}

}  // namespace

Reader::Reader(const std::string& path) : path_(path) {
  errno = 0;
  in_.open(path, std::ios::binary);
  if (!in_) {
    // An errno value: generic, as Windows' system codes are other numbers.
    const int error = errno;
    throw Error(path_ + ": cannot open it for reading" +
                (error != 0 ? ": " + std::generic_category().message(error) : std::string()));
  }
  in_.seekg(0, std::ios::end);
  const std::streamoff size = in_.tellg();
  if (size < 0) {
    throw Error(path_ + ": cannot find the file's length");
  }
  info_.file_size = static_cast<std::uint64_t>(size);
  ReadIndex(ReadHeader());
}

void Reader::Fail(std::uint64_t offset, const std::string& what) const {
  throw Error(path_ + ": byte " + std::to_string(offset) + ": " + what);
}

void Reader::ReadAt(std::uint64_t offset, void* data, std::size_t size) {
  if (size == 0) {
    return;
  }
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(offset));
  in_.read(static_cast<char*>(data), static_cast<std::streamsize>(size));
  if (!in_ || in_.gcount() != static_cast<std::streamsize>(size)) {
    Fail(offset, "cannot read " + std::to_string(size) + " bytes");
  }
}

std::uint64_t Reader::ReadHeader() {
  if (info_.file_size < format::kFileHeaderSize) {
    Fail(0, "the file is " + std::to_string(info_.file_size) + " bytes long, too short for the " +
                std::to_string(format::kFileHeaderSize) + "-byte KZD header");
  }
  format::FileHeaderBytes bytes;
  ReadAt(0, bytes.data(), bytes.size());
  format::FileHeader header;
  const format::DecodeCheck check = format::Decode(bytes, header);
  if (!check.magic_ok) {
    Fail(0, "not a KZD file: the magic bytes are wrong");
  }
  if (!check.checksum_ok) {
    Fail(format::kFileChecksumAt, "the file header is damaged: " + ChecksumMismatch(check));
  }
  if (header.version != format::kVersion) {
    Fail(format::kFileVersionAt, "unsupported version " + std::to_string(header.version) +
                                     " (this reader reads version " + std::to_string(format::kVersion) + ")");
  }
  if (header.header_size != format::kFileHeaderSize) {
    Fail(format::kFileHeaderSizeAt, "the header size is " + std::to_string(header.header_size) + ", not " +
                                        std::to_string(format::kFileHeaderSize));
  }
  if (!check.reserved_zero) {
    Fail(FirstNonZeroReserved(bytes), "reserved header bytes are not zero");
  }
  if ((header.flags & ~format::kKnownFlags) != 0) {
    Fail(format::kFileFlagsAt, "unknown flags " + Hex(header.flags & ~format::kKnownFlags));
  }
  if ((header.flags & format::kFlagFields) == 0) {
    Fail(format::kFileFlagsAt, "frames without fields are not supported");
  }
  if (!format::ValidFrameSize(header.width, header.height)) {
    Fail(format::kFileWidthAt, "the frame size " + std::to_string(header.width) + " x " +
                                   std::to_string(header.height) + " is not valid");
  }
  info_.version = header.version;
  info_.width = static_cast<std::int32_t>(header.width);
  info_.height = static_cast<std::int32_t>(header.height);
  info_.fields = true;
  info_.alpha = (header.flags & format::kFlagAlpha) != 0;
  info_.closed = (header.flags & format::kFlagClosed) != 0;
  if (!info_.closed && header.frame_count != 0) {
    Fail(format::kFileFrameCountAt,
         "a frame count of " + std::to_string(header.frame_count) + " in a file that was not closed");
  }
  const format::RecordHeader sizes = format::RecordSizes(header.width, header.height, info_.alpha);
  info_.video_plane_size = sizes.video_plane_size;
  info_.alpha_plane_size = sizes.alpha_plane_size;
  info_.record_size = format::kRecordHeaderSize + format::PayloadSize(sizes);
  return header.frame_count;
}

void Reader::ReadIndex(std::uint64_t declared) {
  const std::uint64_t body = info_.file_size - format::kFileHeaderSize;
  const std::uint64_t complete = body / info_.record_size;
  std::uint64_t count = complete;
  if (info_.closed) {
    // Compared without multiplying: a damaged count could overflow.
    if (declared > complete) {
      Fail(info_.file_size, "its header declares " + std::to_string(declared) + " frames of " +
                                std::to_string(info_.record_size) + " bytes, but the file has room for " +
                                std::to_string(complete));
    }
    count = declared;
  } else {
    // Whatever follows the last complete record is a write that never
    // finished, so its bytes say nothing and are left out.
    dropped_bytes_ = body % info_.record_size;
  }

  // No reserve(count): count comes from the file's length, which a sparse
  // or damaged file makes as large as it likes; the index grows only with
  // records that check out.
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t offset = format::kFileHeaderSize + i * info_.record_size;
    format::RecordHeaderBytes bytes;
    ReadAt(offset, bytes.data(), bytes.size());
    format::RecordHeader record;
    const format::DecodeCheck check = format::Decode(bytes, record);
    if (!check.magic_ok) {
      Fail(offset, Frame(i) + ": no record starts here (the record magic is wrong)");
    }
    if (!check.checksum_ok) {
      Fail(offset + format::kRecordChecksumAt,
           Frame(i) + ": the record header is damaged: " + ChecksumMismatch(check));
    }
    if (record.frame_index != i) {
      Fail(offset + format::kRecordIndexAt,
           Frame(i) + ": the record says it is frame " + std::to_string(record.frame_index));
    }
    if (record.video_plane_size != info_.video_plane_size ||
        record.alpha_plane_size != info_.alpha_plane_size) {
      Fail(offset + format::kRecordVideoSizeAt,
           Frame(i) + ": the record's plane sizes " + std::to_string(record.video_plane_size) + " and " +
               std::to_string(record.alpha_plane_size) + " do not match the header's " +
               std::to_string(info_.video_plane_size) + " and " + std::to_string(info_.alpha_plane_size));
    }
    frames_.push_back(FrameInfo{record.tag, offset, record.payload_hash, {}});
  }
  const std::uint64_t end = format::kFileHeaderSize + count * info_.record_size;
  if (info_.closed && end != info_.file_size) {
    Fail(end, std::to_string(info_.file_size - end) + " bytes follow the last of the " +
                  std::to_string(count) + " frames its header declares");
  }
}

void Reader::ReadFrame(std::size_t index, Planes& planes) {
  if (index >= frames_.size()) {
    throw Error(path_ + ": there is no " + Frame(index) + ": the file has " + std::to_string(frames_.size()) +
                " frames");
  }
  const FrameInfo& frame = frames_[index];
  planes.even_video.resize(info_.video_plane_size);
  planes.odd_video.resize(info_.video_plane_size);
  planes.even_alpha.resize(info_.alpha_plane_size);
  planes.odd_alpha.resize(info_.alpha_plane_size);
  std::uint64_t at = frame.offset + format::kRecordHeaderSize;
  for (std::vector<std::uint8_t>* plane :
       {&planes.even_video, &planes.odd_video, &planes.even_alpha, &planes.odd_alpha}) {
    ReadAt(at, plane->data(), plane->size());
    at += plane->size();
  }
  const std::uint64_t hash = format::PayloadHash(
      format::RecordSizes(static_cast<std::uint32_t>(info_.width), static_cast<std::uint32_t>(info_.height),
                          info_.alpha),
      planes.even_video.data(), planes.odd_video.data(), planes.even_alpha.data(), planes.odd_alpha.data());
  if (hash != frame.payload_hash) {
    Fail(frame.offset + format::kRecordHeaderSize,
         Frame(index) + ": the planes are damaged: their checksum is " + Hex(frame.payload_hash) +
             " but they hash to " + Hex(hash));
  }
}

void Reader::Verify() {
  Planes planes;
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    ReadFrame(i, planes);
  }
}

}  // namespace kzd
