#include "kzd_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "kzd_file.h"
#include "kzd_format.h"

namespace kzd {
namespace {

// Payloads are read and hashed in pieces of at most this size: checking a
// frame without keeping it needs no more memory whatever a header claims.
constexpr std::size_t kCheckPiece = std::size_t{4} << 20;

// A frame's planes are allocated before it is read, sized from a header that
// was checked against the file's length, which a sparse file makes as large
// as it likes. A payload larger than this is checked first, in pieces, so
// that only planes that verify are ever allocated. Smaller ones (8K with
// alpha is about 100 MiB) are read once.
constexpr std::uint64_t kCheckFirstBytes = std::uint64_t{256} << 20;

// After this many damaged records in a row, what follows is taken for
// something other than records (a file overwritten or padded from there),
// and the index ends before them: damaged records cost no space on a disk
// that stores holes, so they must not cost memory or time without end.
constexpr std::uint64_t kMaxDamagedRun = 1024;

// How often, and how far apart, a file that changes under a reading while
// another process holds the writer's lock is read again: the writer empties
// a file it replaces and writes its new header at once, so the file holds
// still again within microseconds.
constexpr int kReadAttempts = 20;
constexpr std::chrono::milliseconds kReadRetryPause{5};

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

std::string Ratio(std::uint32_t num, std::uint32_t den) {
  return std::to_string(num) + "/" + std::to_string(den);
}

// Where two intact copies of the header part ("rate 25/1 in the header,
// 30/1 in the copy, ..."); empty when they agree.
std::string Disagreement(const format::FileHeader& header, const format::FileHeader& copy) {
  std::string parts;
  const auto part = [&parts](bool same, const std::string& what, const std::string& first,
                             const std::string& second) {
    if (!same) {
      parts +=
          (parts.empty() ? "" : ", ") + what + " " + first + " in the header, " + second + " in the copy";
    }
  };
  part(header.version == copy.version, "version", std::to_string(header.version),
       std::to_string(copy.version));
  part(header.header_size == copy.header_size, "header size", std::to_string(header.header_size),
       std::to_string(copy.header_size));
  part(header.flags == copy.flags, "flags", Hex(header.flags), Hex(copy.flags));
  part(header.width == copy.width && header.height == copy.height, "frame size",
       std::to_string(header.width) + "x" + std::to_string(header.height),
       std::to_string(copy.width) + "x" + std::to_string(copy.height));
  part(header.frame_count == copy.frame_count, "frame count", std::to_string(header.frame_count),
       std::to_string(copy.frame_count));
  const KZDPictureTiming &a = header.timing, &b = copy.timing;
  part(a.rate_num == b.rate_num && a.rate_den == b.rate_den, "rate", Ratio(a.rate_num, a.rate_den),
       Ratio(b.rate_num, b.rate_den));
  part(a.sar_num == b.sar_num && a.sar_den == b.sar_den, "pixel aspect", Ratio(a.sar_num, a.sar_den),
       Ratio(b.sar_num, b.sar_den));
  part(a.field_order == b.field_order, "field order", std::to_string(a.field_order),
       std::to_string(b.field_order));
  return parts;
}

// What one copy of the file header says, or what is wrong with it and where.
struct HeaderCopy {
  format::FileHeader header;
  bool intact = false;   // its magic and checksum match: the bytes are as written
  std::string problem;   // empty when the copy checks out
  std::uint64_t at = 0;  // where the problem lies, from the copy's start
};

HeaderCopy CheckHeaderCopy(const format::FileHeaderBytes& bytes, format::HeaderCopy which) {
  HeaderCopy copy;
  format::FileHeader& header = copy.header;
  const format::DecodeCheck check = format::Decode(bytes, header, which);
  const auto problem = [&copy](std::uint64_t at, std::string what) {
    copy.at = at;
    copy.problem = std::move(what);
    return copy;
  };
  const bool first = which == format::HeaderCopy::kHeader;
  if (!check.magic_ok) {
    return problem(0, first ? "not a KZD file: the magic bytes are wrong" : "its magic bytes are wrong");
  }
  if (!check.checksum_ok) {
    return problem(format::kFileChecksumAt,
                   (first ? "the file header is damaged: " : "it is damaged: ") + ChecksumMismatch(check));
  }
  copy.intact = true;
  if (header.version < format::kOldestVersion || header.version > format::kNewestVersion) {
    return problem(format::kFileVersionAt, "unsupported version " + std::to_string(header.version) +
                                               " (this reader reads versions " +
                                               std::to_string(format::kOldestVersion) + " to " +
                                               std::to_string(format::kNewestVersion) + ")");
  }
  if (header.header_size != format::kFileHeaderSize) {
    return problem(format::kFileHeaderSizeAt, "the header size is " + std::to_string(header.header_size) +
                                                  ", not " + std::to_string(format::kFileHeaderSize));
  }
  if (header.version < format::kVersionWithTiming && !check.reserved_zero) {
    return problem(FirstNonZeroReserved(bytes), "reserved header bytes are not zero");
  }
  const format::TimingFault timing_fault = format::CheckTiming(header.timing);
  if (!timing_fault.what.empty()) {
    return problem(timing_fault.at, timing_fault.what);
  }
  if ((header.flags & ~format::kKnownFlags) != 0) {
    return problem(format::kFileFlagsAt, "unknown flags " + Hex(header.flags & ~format::kKnownFlags));
  }
  if ((header.flags & format::kFlagFields) == 0) {
    return problem(format::kFileFlagsAt, "frames without fields are not supported");
  }
  if (!format::ValidFrameSize(header.width, header.height)) {
    return problem(format::kFileWidthAt, "the frame size " + std::to_string(header.width) + " x " +
                                             std::to_string(header.height) + " is not valid");
  }
  const bool closed = (header.flags & format::kFlagClosed) != 0;
  if (!closed && header.frame_count != 0) {
    return problem(format::kFileFrameCountAt, "a frame count of " + std::to_string(header.frame_count) +
                                                  " in a file that was not closed");
  }
  if (!first && !closed) {
    return problem(format::kFileFlagsAt, "it says the file was not closed");
  }
  return copy;
}

}  // namespace

// What a writer at work changes: the file's length, its header and its
// modification time, which tells a file emptied again since from one
// emptied once. A reading that fails again with the file in the state of
// the last failure, a pause apart, would go on failing, whatever the
// writer's lock says.
bool Reader::State::operator==(const State& other) const {
  return device == other.device && file == other.file && size == other.size && modified == other.modified &&
         header == other.header;
}

Reader::State Reader::StateOf(const std::string& path) {
  State state;
  const os::FileStatus status = os::StatusOf(path.c_str());
  state.device = status.device;
  state.file = status.file;
  state.size = status.size;
  state.modified = status.modified;
  static_assert(sizeof state.header == format::kFileHeaderSize);
  // A file shorter than the header leaves the rest of it zero.
  os::ReadFile file;
  std::size_t done = 0;
  if (file.Open(path.c_str()) && file.kind() == os::ReadFile::Kind::kRegular) {
    file.ReadAt(0, state.header.data(), state.header.size(), &done);
  }
  return state;
}

namespace {

void RefuseAllButFiles(const std::string& path, os::ReadFile::Kind kind) {
  // A pipe or a device may never end.
  using Kind = os::ReadFile::Kind;
  const char* what = kind == Kind::kFolder   ? "a folder"
                     : kind == Kind::kPipe   ? "a named pipe (FIFO)"
                     : kind == Kind::kDevice ? "a device"
                     : kind == Kind::kSocket ? "a socket"
                     : kind == Kind::kOther  ? "a file of another kind"
                                             : nullptr;
  if (what != nullptr) {
    throw Error(path + ": is " + what + ", not a KZD file; KZD files are read from regular files");
  }
}

}  // namespace

Reader::~Reader() = default;

Reader::Reader(const std::string& path) : path_(path), file_(std::make_unique<os::ReadFile>()) {
  // A writer replacing the file (BuildKZDFile over an existing one) empties
  // it before it writes the new header, so a reading that overlaps may find
  // too few bytes, or an old header over a shorter file; one closing it
  // rewrites the header, which a reading may catch half written. That is no
  // damage: while the writer's lock is held and the file changes under the
  // reading, the reading starts again, and a file that does not hold still
  // is reported as being written.
  // A file shorter than its header is a writer between emptying it and
  // writing the header, however long a sync keeps it there.
  std::optional<State> last_failure;
  const auto holds_still = [&path, &last_failure] {
    const State now = StateOf(path);
    const bool same = last_failure == now && now.size >= format::kFileHeaderSize;
    last_failure = now;
    return same;
  };
  for (int attempt = 1;; ++attempt) {
    const bool held_before = os::WriterLockHeld(path.c_str());
    indexed_ = StateOf(path);
    try {
      Open(held_before);
      info_.being_written = held_before || os::WriterLockHeld(path.c_str());
      // A header that stays damaged while the file holds still is damage.
      if (!info_.being_written || info_.header_damage.empty() || attempt == kReadAttempts || holds_still()) {
        return;
      }
    } catch (const Error& e) {
      // A writer may have come and gone between the two looks at its lock,
      // as a short write does while this process waits for a CPU: the file
      // changed meanwhile, and the reading starts again.
      const bool changed = !(StateOf(path) == indexed_);
      if ((!held_before && !os::WriterLockHeld(path.c_str()) && !changed) || holds_still()) {
        throw;
      }
      if (attempt == kReadAttempts) {
        throw FileChanged(path_ + ": being written by another process, and it changed while it was read (" +
                          e.what() + "); read it again once the writer is done");
      }
    }
    std::this_thread::sleep_for(kReadRetryPause);
  }
}

void Reader::Open(bool being_written) {
  info_ = FileInfo{};
  info_.being_written = being_written;
  frames_.clear();
  dropped_bytes_ = 0;
  bytes_after_end_ = 0;
  copies_disagree_ = false;
  cut_short_ = false;
  errno = 0;
  if (!file_->Open(path_.c_str())) {
    // An errno value: generic, as Windows' system codes are other numbers.
    const int error = errno;
    throw OpenError(path_ + ": cannot open it for reading" +
                        (error != 0 ? ": " + std::generic_category().message(error) : std::string()),
                    error);
  }
  RefuseAllButFiles(path_, file_->kind());
  info_.file_size = file_->Status().size;
  ReadHeader();
  ReadIndex();
}

void Reader::Fail(std::uint64_t offset, const std::string& what) const {
  throw Error(path_ + ": byte " + std::to_string(offset) + ": " + what);
}

void Reader::ReadAt(std::uint64_t offset, void* data, std::size_t size) {
  if (size == 0) {
    return;
  }
  std::size_t done = 0;
  if (!file_->ReadAt(offset, data, size, &done) || done != size) {
    Fail(offset, "cannot read " + std::to_string(size) + " bytes");
  }
}

void Reader::ReadHeader() {
  if (info_.file_size < format::kFileHeaderSize) {
    Fail(0, "the file is " + std::to_string(info_.file_size) + " bytes long, too short for the " +
                std::to_string(format::kFileHeaderSize) + "-byte KZD header");
  }
  format::FileHeaderBytes bytes;
  ReadAt(0, bytes.data(), bytes.size());
  HeaderCopy first = CheckHeaderCopy(bytes, format::HeaderCopy::kHeader);
  const std::uint64_t trailer_at = info_.file_size - format::kTrailerSize;
  if (!first.problem.empty()) {
    // Bytes that no longer hash as written are damage the copy at the end
    // mends; a header that hashes right but says something wrong was written
    // that way, and its copy would say the same.
    if (first.intact || trailer_at < format::kFileHeaderSize) {
      Fail(first.at, first.problem);
    }
    ReadAt(trailer_at, bytes.data(), bytes.size());
    HeaderCopy trailer = CheckHeaderCopy(bytes, format::HeaderCopy::kTrailer);
    if (!trailer.problem.empty()) {
      Fail(first.at, first.problem);
    }
    info_.header_damage = "byte " + std::to_string(first.at) + ": " + first.problem +
                          "; read through its copy at the end of the file";
    first = trailer;
  }
  const format::FileHeader& header = first.header;
  info_.version = header.version;
  info_.width = static_cast<std::int32_t>(header.width);
  info_.height = static_cast<std::int32_t>(header.height);
  info_.fields = true;
  info_.alpha = (header.flags & format::kFlagAlpha) != 0;
  info_.closed = (header.flags & format::kFlagClosed) != 0;
  const format::RecordHeader sizes = format::RecordSizes(header.width, header.height, info_.alpha);
  info_.video_plane_size = sizes.video_plane_size;
  info_.alpha_plane_size = sizes.alpha_plane_size;
  info_.record_size = format::kRecordHeaderSize + format::PayloadSize(sizes);
  // Always 0 in a file that was not closed: a count there is refused above.
  info_.declared_frames = header.frame_count;
  info_.timing = header.timing;
}

std::string Reader::CheckTrailer(std::uint64_t at) {
  format::FileHeaderBytes bytes;
  ReadAt(at, bytes.data(), bytes.size());
  const HeaderCopy trailer = CheckHeaderCopy(bytes, format::HeaderCopy::kTrailer);
  if (!trailer.problem.empty()) {
    return "byte " + std::to_string(at + trailer.at) +
           ": the header's copy at the end of the file: " + trailer.problem;
  }
  ReadAt(0, bytes.data(), bytes.size());
  format::FileHeader header;
  format::Decode(bytes, header);
  const std::string disagreement = Disagreement(header, trailer.header);
  if (!disagreement.empty()) {
    copies_disagree_ = true;
    return "byte " + std::to_string(at) +
           ": the header's copy at the end of the file does not match the header (" + disagreement + ")";
  }
  return {};
}

void Reader::ReadIndex() {
  const std::uint64_t declared = info_.declared_frames;
  const std::uint64_t body = info_.file_size - format::kFileHeaderSize;
  const std::uint64_t record_size = info_.record_size;
  const std::uint64_t trailer =
      info_.closed && info_.version >= format::kFirstVersionWithTrailer ? format::kTrailerSize : 0;
  // Whatever follows the last complete record of an unclosed file is a write
  // that never finished, so its bytes say nothing and are left out; a closed
  // file cut short keeps the records it holds whole the same way.
  std::uint64_t count = body / record_size;
  std::uint64_t ends_with = 0;  // the bytes of the trailer at the end, if it is there
  if (!info_.closed && EndsWithUnfinishedClose()) {
    // Its bytes are an unfinished write too, however small a record is.
    count = (body - format::kTrailerSize) / record_size;
  }
  if (info_.closed) {
    // Compared without multiplying: a damaged count could overflow.
    bool cut_short = declared > count;
    if (!cut_short) {
      count = declared;
      const std::uint64_t records_end = format::kFileHeaderSize + count * record_size;
      const std::uint64_t end = records_end + trailer;
      if (info_.file_size > end) {
        // Bytes appended to a whole file (a copy's padding, say) leave the
        // header's copy right after its records; a header that declares
        // other sizes or fewer frames than the file holds does not.
        const bool whole_before =
            trailer != 0 && info_.header_damage.empty() && CheckTrailer(records_end).empty();
        if (!whole_before) {
          Fail(end, std::to_string(info_.file_size - end) + " bytes follow the last of the " +
                        std::to_string(declared) + " frames its header declares");
        }
        bytes_after_end_ = info_.file_size - end;
      }
      cut_short = info_.file_size < end;
      ends_with = cut_short ? 0 : trailer;
      // A trailer read as the header was checked as that.
      if (!cut_short && trailer != 0 && info_.header_damage.empty()) {
        info_.header_damage = CheckTrailer(records_end);
      }
    }
    cut_short_ = cut_short;
    if (cut_short && trailer != 0) {
      info_.header_damage = "byte " + std::to_string(info_.file_size) +
                            ": the file is cut short: the copy of the header that ends it is missing";
    }
  }

  // No reserve(count): count comes from the file's length, which a sparse
  // or damaged file makes as large as it likes; the index grows with records
  // that are there, and with damaged ones only within kMaxDamagedRun.
  std::uint64_t damaged_run = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t offset = format::kFileHeaderSize + i * record_size;
    frames_.push_back(ReadRecordHeader(i, offset));
    damaged_run = frames_.back().damage.empty() ? 0 : damaged_run + 1;
    if (damaged_run == kMaxDamagedRun) {
      break;
    }
  }
  // A run of damaged records that ends a file another process is writing
  // may be the write it is making; one that goes on too long is not records
  // at all. Either way its bytes are left out. Anywhere else, damaged
  // records are frames lost, and keep their places.
  if (damaged_run == kMaxDamagedRun || (info_.being_written && damaged_run > 0)) {
    frames_.resize(frames_.size() - damaged_run);
    ends_with = 0;
  }
  dropped_bytes_ = info_.file_size - (format::kFileHeaderSize + frames_.size() * record_size) - ends_with;
}

bool Reader::EndsWithUnfinishedClose() {
  // CloseKZDFile writes the trailer after the last record and only then the
  // header that says the file is closed.
  const std::uint64_t body = info_.file_size - format::kFileHeaderSize;
  if (body < format::kTrailerSize || (body - format::kTrailerSize) % info_.record_size != 0) {
    return false;
  }
  format::FileHeaderBytes bytes;
  ReadAt(info_.file_size - format::kTrailerSize, bytes.data(), bytes.size());
  const HeaderCopy trailer = CheckHeaderCopy(bytes, format::HeaderCopy::kTrailer);
  return trailer.problem.empty() &&
         trailer.header.frame_count == (body - format::kTrailerSize) / info_.record_size;
}

FrameInfo Reader::ReadRecordHeader(std::uint64_t index, std::uint64_t offset) {
  format::RecordHeaderBytes bytes;
  ReadAt(offset, bytes.data(), bytes.size());
  format::RecordHeader record;
  const format::DecodeCheck check = format::Decode(bytes, record);
  FrameInfo frame;
  frame.offset = offset;
  if (!check.magic_ok) {
    frame.damage = "no record starts here (the record magic is wrong)";
  } else if (!check.checksum_ok) {
    frame.damage = "the record header is damaged: " + ChecksumMismatch(check);
  } else if (record.frame_index != index) {
    frame.damage = "the record says it is frame " + std::to_string(record.frame_index);
  } else if (record.video_plane_size != info_.video_plane_size ||
             record.alpha_plane_size != info_.alpha_plane_size) {
    frame.damage = "the record's plane sizes " + std::to_string(record.video_plane_size) + " and " +
                   std::to_string(record.alpha_plane_size) + " do not match the header's " +
                   std::to_string(info_.video_plane_size) + " and " + std::to_string(info_.alpha_plane_size);
  } else {
    frame.tag = record.tag;
    frame.payload_hash = record.payload_hash;
  }
  return frame;
}

const FrameInfo& Reader::Readable(std::size_t index) const {
  if (index >= frames_.size()) {
    throw Error(path_ + ": there is no " + Frame(index) + ": the file has " + std::to_string(frames_.size()) +
                " frames");
  }
  const FrameInfo& frame = frames_[index];
  if (!frame.damage.empty()) {
    Fail(frame.offset, Frame(index) + ": " + frame.damage);
  }
  return frame;
}

void Reader::CheckPayload(std::size_t index, Planes* planes) {
  std::optional<State> last_failure;
  for (int attempt = 1;; ++attempt) {
    try {
      ReadPayload(index, planes);
      return;
    } catch (const Error&) {
      // A frame the index found whole can fail later only because its bytes
      // changed: damage, or a writer replacing the file. Only a writer at
      // work on a file that changed since the last failure is waited for,
      // and only a record that no longer says what it said when indexed is
      // taken for its doing.
      const bool indexed = index < frames_.size() && frames_[index].damage.empty();
      if (!indexed) {
        throw;
      }
      const bool writer = info_.being_written || os::WriterLockHeld(path_.c_str());
      if (Replaced(index)) {
        throw FileChanged(path_ + ": " +
                          (writer ? "being written by another process, which changed " + Frame(index) +
                                        " while it was read; read the file again"
                                  : Frame(index) +
                                        ": the file changed after it was opened (another file, or this one "
                                        "written again, is there now); read it again"));
      }
      if (!writer || attempt == kReadAttempts) {
        throw;
      }
      const State now = StateOf(path_);
      if (last_failure == now) {
        throw;
      }
      last_failure = now;
    }
    std::this_thread::sleep_for(kReadRetryPause);
  }
}

bool Reader::Replaced(std::size_t index) {
  const State now = StateOf(path_);
  const bool another = now.device != indexed_.device || now.file != indexed_.file;
  const bool rewritten =
      now.header != indexed_.header || now.size < indexed_.size ||
      (!info_.being_written && (now.size != indexed_.size || now.modified != indexed_.modified));
  return another || rewritten || RecordChanged(index);
}

bool Reader::RecordChanged(std::size_t index) {
  const FrameInfo& indexed = frames_[index];
  try {
    const FrameInfo now = ReadRecordHeader(index, indexed.offset);
    return !now.damage.empty() || now.tag != indexed.tag || now.payload_hash != indexed.payload_hash;
  } catch (const Error&) {
    return true;
  }
}

void Reader::ReadPayload(std::size_t index, Planes* planes) {
  const FrameInfo& frame = Readable(index);
  const std::array<std::uint32_t, 4> sizes = {info_.video_plane_size, info_.video_plane_size,
                                              info_.alpha_plane_size, info_.alpha_plane_size};
  std::array<std::uint8_t*, 4> into = {};
  if (planes != nullptr) {
    std::vector<std::uint8_t>* const targets[] = {&planes->even_video, &planes->odd_video,
                                                  &planes->even_alpha, &planes->odd_alpha};
    for (std::size_t p = 0; p < into.size(); ++p) {
      targets[p]->resize(sizes[p]);
      into[p] = targets[p]->data();
    }
  } else {
    piece_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kCheckPiece, info_.record_size)));
  }
  format::PayloadHasher hasher;
  std::uint64_t at = frame.offset + format::kRecordHeaderSize;
  for (std::size_t p = 0; p < sizes.size(); ++p) {
    // Read into the plane where there is one, so each byte is fetched once
    // and hashed while it is still in the cache.
    for (std::size_t done = 0; done < sizes[p];) {
      const std::size_t size = std::min<std::size_t>(kCheckPiece, sizes[p] - done);
      std::uint8_t* const data = planes != nullptr ? into[p] + done : piece_.data();
      ReadAt(at, data, size);
      hasher.Update(data, size);
      done += size;
      at += size;
    }
  }
  const std::uint64_t hash = hasher.Digest();
  if (hash != frame.payload_hash) {
    Fail(frame.offset + format::kRecordHeaderSize,
         Frame(index) + ": the planes are damaged: their checksum is " + Hex(frame.payload_hash) +
             " but they hash to " + Hex(hash));
  }
}

void Reader::ReadFrame(std::size_t index, Planes& planes) {
  if (info_.record_size - format::kRecordHeaderSize > kCheckFirstBytes) {
    CheckPayload(index, nullptr);
  }
  CheckPayload(index, &planes);
}

void Reader::VerifyFrame(std::size_t index) { CheckPayload(index, nullptr); }

std::uint64_t Reader::missing_frames() const {
  return info_.declared_frames > frames_.size() ? info_.declared_frames - frames_.size() : 0;
}

std::string Reader::FileDamage() const {
  const std::string declared =
      " of the " + std::to_string(info_.declared_frames) + " frames its header declares";
  if (cut_short_ && missing_frames() > 0) {
    return path_ + ": byte " + std::to_string(info_.file_size) +
           ": the file is cut short: " + std::to_string(frames_.size()) + declared + " are in it, " +
           std::to_string(missing_frames()) + " missing";
  }
  if (!info_.header_damage.empty()) {
    return path_ + ": " + info_.header_damage;
  }
  if (bytes_after_end_ > 0) {
    return path_ + ": byte " + std::to_string(info_.file_size - bytes_after_end_) + ": " +
           (bytes_after_end_ == 1 ? std::string("1 byte follows")
                                  : std::to_string(bytes_after_end_) + " bytes follow") +
           " the end of the file, the copy of its header that closes it; its frames are whole";
  }
  if (info_.closed && (missing_frames() > 0 || dropped_bytes_ > 0)) {
    return path_ + ": byte " + std::to_string(info_.file_size) + ": " + std::to_string(frames_.size()) +
           declared + " can be read";
  }
  return {};
}

void Reader::Verify() {
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    VerifyFrame(i);
  }
  const std::string damage = FileDamage();
  if (!damage.empty()) {
    throw Error(damage);
  }
}

}  // namespace kzd
