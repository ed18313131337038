// The writer library: a registry of open files by name, one record appended
// per frame with a single gathered write, and the header finalised at close.
//
// What the three functions accept, beyond what kzd_writer.h says:
// - width and height are the frame size: width >= 1, height even and >= 2,
//   width x height <= INT32_MAX. `fields` must be true (frames always come
//   as two fields), `reserved` must be false.
// - `alpha` false stores no alpha planes; the alpha pointers are then ignored
//   and may be null.
// - The name is the file's path, opened as given; it is also the registry's
//   key, so "a.kzd" and "./a.kzd" are two names. A name may be open once.
// - WriteKZDFile's reserved_pointer must be null and reserved_flag false;
//   both are kept for later use and refused otherwise.
// - Frames must have the size the file was built with: a record carries no
//   dimensions of its own.
// Every refusal and failure returns false and leaves its reason for
// KZDLastError; every call clears the reason when it starts. After a failed
// write the file is cut back to its last complete frame and stays open, so
// later frames may still succeed.
#include "kzd_writer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "kzd_file.h"
#include "kzd_format.h"
#include "kzd_last_error.h"
#include "kzd_timing.h"

namespace {

namespace format = kzd::format;

// Writeback of the frames is started once this much has piled up since it
// was last started, so that closing does not wait for the whole file to go
// out and the frames already written leave the cache, while small frames
// still reach the device in large writes.
constexpr std::uint64_t kWritebackBytes = std::uint64_t{8} << 20;

// Space is allocated this far past the record being written, so that the
// file system allocates it in a few large steps rather than block by block as
// each record is copied in. About this much stays allocated past the last
// frame of a file that is never closed; closing frees it.
constexpr std::uint64_t kReserveBytes = std::uint64_t{32} << 20;

thread_local std::string last_error;

// Records the reason; a reason that cannot be stored leaves an empty one.
bool Fail(const char* reason) noexcept {
  try {
    last_error = reason;
  } catch (...) {
    last_error.clear();
  }
  return false;
}

bool Fail(const std::string& reason) noexcept { return Fail(reason.c_str()); }

// Records "function: what" in place, as building a string could throw again.
bool Fail(const char* function, const char* what) noexcept {
  Fail(function);
  try {
    last_error.append(": ").append(what);
  } catch (...) {
  }
  return false;
}

// Runs a call's body, turning any exception (out of memory, a failing mutex)
// into a refusal: none may reach the host. The reason is cleared first, so
// that it always belongs to this call: a host that reads it after a success,
// or after a frame the plug-in refused without calling us, finds it empty.
template <typename Body>
bool Guarded(const char* function, Body&& body) noexcept {
  last_error.clear();
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(function, "out of memory");
  } catch (const std::exception& e) {
    return Fail(function, e.what());
  }
}

// One open file. Its own mutex orders the calls on it, so that calls on
// different files never wait for each other.
struct OpenFile {
  std::mutex mutex;
  // Everything below is guarded by `mutex`.
  kzd::os::File file;
  bool ready = false;  // created with its header written, and not closed yet
  format::FileHeader header;
  std::uint64_t frames = 0;    // complete records written
  std::uint64_t end = 0;       // the offset after the last complete record
  std::uint64_t handed = 0;    // the offset up to which writeback was started
  std::uint64_t reserved = 0;  // space is allocated up to here, maybe past `end`
  bool reserving = true;       // until the system or file system turns it down
  bool ragged = false;         // a failed write may have left bytes after `end`
};

// Open files by name. Its lock is held only to look a name up, add or remove
// it, never during I/O. A thread may take it while holding a file's lock, but
// never the other way round.
class Registry {
 public:
  // False if the name is taken.
  bool Add(const std::string& name, const std::shared_ptr<OpenFile>& file) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return files_.emplace(name, file).second;
  }

  std::shared_ptr<OpenFile> Find(const std::string& name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = files_.find(name);
    return it == files_.end() ? nullptr : it->second;
  }

  void Remove(const std::string& name, const OpenFile* file) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = files_.find(name);
    if (it != files_.end() && it->second.get() == file) {
      files_.erase(it);
    }
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<OpenFile>> files_;
};

Registry& Files() {
  static Registry registry;
  return registry;
}

// Takes a name off the registry when it goes out of scope, unless kept: a
// file that failed to open, or that is closed, must free its name.
class Registration {
 public:
  Registration(std::string name, const OpenFile* file) : name_(std::move(name)), file_(file) {}
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() {
    if (file_ != nullptr) {
      Files().Remove(name_, file_);
    }
  }
  void Keep() { file_ = nullptr; }

 private:
  std::string name_;
  const OpenFile* file_;
};

// An open file with its lock held.
struct LockedFile {
  std::shared_ptr<OpenFile> file;
  std::unique_lock<std::mutex> lock;
};

// The file open as `name`, locked; none, with the reason recorded, if no
// file is open under that name.
LockedFile FindOpen(const std::string& name, const std::string& who) {
  LockedFile found{Files().Find(name), {}};
  if (found.file != nullptr) {
    found.lock = std::unique_lock<std::mutex>(found.file->mutex);
    // A file may fail to open or be closed while this call waits for it.
    if (found.file->ready) {
      return found;
    }
  }
  Fail(who + " is not open");
  return {};
}

std::string Quoted(const char* function, const char* name) {
  return std::string(function) + ": '" + name + "'";
}

bool Finalise(OpenFile& file, const char* name, std::string* reason) {
  format::FileHeader header = file.header;
  header.frame_count = file.frames;
  header.flags |= format::kFlagClosed;
  const format::FileHeaderBytes bytes = format::Encode(header);
  const format::FileHeaderBytes trailer = format::Encode(header, format::HeaderCopy::kTrailer);
  const kzd::os::Chunk header_chunk{bytes.data(), bytes.size()};
  const kzd::os::Chunk trailer_chunk{trailer.data(), trailer.size()};
  // The trailer goes into the space reserved past the last frame, if any, so
  // a full disk does not stop it; what was reserved or left by a failed write
  // beyond it is then cut off. The frames and the trailer reach the disk
  // before the header that declares them complete: a file cut off in between
  // still reads, through the trailer or as a file never closed.
  const bool cut = file.ragged || file.reserved > file.end;
  return file.file.WriteGathered(file.end, &trailer_chunk, 1, reason) &&
         (!cut || file.file.Truncate(file.end + format::kTrailerSize, reason)) && file.file.Sync(reason) &&
         file.file.WriteGathered(0, &header_chunk, 1, reason) && file.file.Sync(reason) &&
         kzd::os::File::SyncDirectoryEntry(name, reason);
}

}  // namespace

bool BuildKZDFile(char* name, KzdFrameSize width, KzdFrameSize height, bool fields, bool alpha,
                  bool reserved) {
  return Guarded("BuildKZDFile", [&] {
    if (name == nullptr) {
      return Fail("BuildKZDFile: the name is null");
    }
    const std::string who = Quoted("BuildKZDFile", name);
    if (!fields) {
      return Fail(who + ": frames must come as two fields (fields must be true)");
    }
    if (reserved) {
      return Fail(who + ": the reserved argument must be false");
    }
    if (!format::ValidFrameSize(width, height)) {
      return Fail(
          who + ": cannot take frames of " + std::to_string(width) + " x " + std::to_string(height) +
          " (the width must be at least 1, the height even and at least 2, and width x height at most " +
          std::to_string(format::kMaxPixels) + ")");
    }

    const auto file = std::make_shared<OpenFile>();
    // Locked before it is registered: writes that find it wait until it is
    // created, or see that it failed.
    const std::lock_guard<std::mutex> lock(file->mutex);
    if (!Files().Add(name, file)) {
      return Fail(who + " is already open");
    }
    Registration registration(name, file.get());

    file->header.flags = format::kFlagFields | (alpha ? format::kFlagAlpha : 0);
    file->header.width = static_cast<std::uint32_t>(width);
    file->header.height = static_cast<std::uint32_t>(height);
    const format::FileHeaderBytes bytes = format::Encode(file->header);
    const kzd::os::Chunk chunk{bytes.data(), bytes.size()};
    std::string reason;
    const kzd::os::File::Opened opened = file->file.Create(name, &reason);
    if (opened == kzd::os::File::Opened::kBusy) {
      return Fail(who + " is being written by another process");
    }
    if (opened == kzd::os::File::Opened::kFailed) {
      return Fail(who + ": cannot create the file: " + reason);
    }
    // The header goes out now, so that a file the writer never closes still
    // reads as an unfinished file with the frames it got.
    if (!file->file.WriteGathered(0, &chunk, 1, &reason)) {
      // A file made here goes again rather than stay behind empty.
      if (opened == kzd::os::File::Opened::kCreated) {
        file->file.Discard(name);
      }
      return Fail(who + ": cannot write the header: " + reason);
    }
    // A new file's name must survive a power cut as well as its frames.
    if (!kzd::os::File::SyncDirectoryEntry(name, &reason)) {
      return Fail(who + ": cannot sync the folder that holds it: " + reason);
    }
    file->end = format::kFileHeaderSize;
    file->ready = true;
    registration.Keep();
    return true;
  });
}

bool WriteKZDFile(char* name, KzdFrameTag tag, void* odd_video, void* even_video, void* even_alpha,
                  void* odd_alpha, void* reserved_pointer, bool reserved_flag) {
  return Guarded("WriteKZDFile", [&] {
    if (name == nullptr) {
      return Fail("WriteKZDFile: the name is null");
    }
    const std::string who = Quoted("WriteKZDFile", name);
    if (reserved_pointer != nullptr || reserved_flag) {
      return Fail(who + ": the reserved arguments must be null and false");
    }
    const LockedFile locked = FindOpen(name, who);
    if (locked.file == nullptr) {
      return false;
    }
    OpenFile* const file = locked.file.get();
    const bool alpha = (file->header.flags & format::kFlagAlpha) != 0;
    if (odd_video == nullptr || even_video == nullptr) {
      return Fail(who + ": a video plane is null");
    }
    if (alpha && (even_alpha == nullptr || odd_alpha == nullptr)) {
      return Fail(who + ": an alpha plane is null, and the file stores alpha");
    }

    const std::uint64_t frames = file->frames;
    format::RecordHeader record = format::RecordSizes(file->header.width, file->header.height, alpha);
    record.tag = tag;
    record.frame_index = frames;
    record.payload_hash = format::PayloadHash(record, even_video, odd_video, even_alpha, odd_alpha);
    const format::RecordHeaderBytes bytes = format::Encode(record);
    // Fields in their natural order, even (top) first.
    const kzd::os::Chunk chunks[] = {{bytes.data(), bytes.size()},
                                     {even_video, record.video_plane_size},
                                     {odd_video, record.video_plane_size},
                                     {even_alpha, record.alpha_plane_size},
                                     {odd_alpha, record.alpha_plane_size}};
    const std::uint64_t record_end = file->end + format::kRecordHeaderSize + format::PayloadSize(record);
    if (file->reserving && record_end > file->reserved) {
      const std::uint64_t reserve_end = record_end + kReserveBytes;
      if (file->file.Reserve(std::max(file->reserved, file->end), reserve_end)) {
        file->reserved = reserve_end;
      } else {
        // Writing goes on without; what a refusal part way (a full disk)
        // left allocated is cut off, where there is anything to cut.
        file->reserving = false;
        std::string ignored;
        file->file.Truncate(file->end, &ignored);
      }
    }
    std::string reason;
    if (!file->file.WriteGathered(file->end, chunks, alpha ? 5 : 3, &reason)) {
      std::string message = who + ": writing frame " + std::to_string(frames) + " failed: " + reason +
                            "; the file keeps its " + std::to_string(frames) + " complete frames";
      // A later record overwrites what is left, and close cuts it off. The
      // space reserved past the frame goes with it.
      file->ragged = !file->file.Truncate(file->end, &reason);
      file->reserved = file->end;
      if (file->ragged) {
        message += "; cutting off the partial frame failed too: " + reason;
      }
      return Fail(message);
    }
    file->end = record_end;
    ++file->frames;
    // A complete record covers whatever a failed one left behind.
    file->ragged = false;
    if (file->end - file->handed >= kWritebackBytes) {
      file->file.WriteBehind(file->handed, file->end);
      file->handed = file->end;
    }
    return true;
  });
}

bool CloseKZDFile(char* name) {
  return Guarded("CloseKZDFile", [&] {
    if (name == nullptr) {
      return Fail("CloseKZDFile: the name is null");
    }
    const std::string who = Quoted("CloseKZDFile", name);
    // The name stays registered until the file is closed, so that a new
    // BuildKZDFile cannot truncate it while its header is being finalised.
    const LockedFile locked = FindOpen(name, who);
    if (locked.file == nullptr) {
      return false;
    }
    OpenFile* const file = locked.file.get();
    const Registration registration(name, file);
    file->ready = false;
    std::string reason;
    const bool finalised = Finalise(*file, name, &reason);
    std::string close_reason;
    const bool closed = file->file.Close(&close_reason);
    if (!finalised) {
      return Fail(who + ": finalising the file failed: " + reason);
    }
    if (!closed) {
      return Fail(who + ": closing failed: " + close_reason);
    }
    return true;
  });
}

namespace {

// Video containers and codecs hold a rate's and an aspect's terms as signed
// 32-bit numbers: a file storing a larger one could be exported nowhere.
std::string BeyondContainers(const KZDPictureTiming& timing) {
  constexpr std::uint32_t kLargestTerm = 2147483647;
  const struct {
    const char* name;
    std::uint32_t num, den;
  } ratios[] = {{"the frame rate", timing.rate_num, timing.rate_den},
                {"the pixel aspect ratio", timing.sar_num, timing.sar_den}};
  for (const auto& ratio : ratios) {
    if (ratio.num > kLargestTerm || ratio.den > kLargestTerm) {
      return std::string(ratio.name) + " " + std::to_string(ratio.num) + "/" + std::to_string(ratio.den) +
             " has a term above " + std::to_string(kLargestTerm) + ", which no video container holds";
    }
  }
  return "";
}

}  // namespace

int SetKZDPictureTiming(const char* name, const KZDPictureTiming* timing) {
  return Guarded("SetKZDPictureTiming", [&] {
    if (name == nullptr) {
      return Fail("SetKZDPictureTiming: the name is null");
    }
    const std::string who = Quoted("SetKZDPictureTiming", name);
    if (timing == nullptr) {
      return Fail(who + ": the timing is null");
    }
    // A ratio with nothing over it says nothing, however it is written.
    KZDPictureTiming stored = *timing;
    const auto unset_when_empty = [](std::uint32_t num, std::uint32_t& den) { den = num == 0 ? 0 : den; };
    unset_when_empty(stored.rate_num, stored.rate_den);
    unset_when_empty(stored.sar_num, stored.sar_den);
    const format::TimingFault fault = format::CheckTiming(stored);
    if (!fault.what.empty()) {
      return Fail(who + ": " + fault.what);
    }
    const std::string beyond = BeyondContainers(stored);
    if (!beyond.empty()) {
      return Fail(who + ": " + beyond);
    }
    const LockedFile locked = FindOpen(name, who);
    if (locked.file == nullptr) {
      return false;
    }
    OpenFile* const file = locked.file.get();
    // The header goes out before the frames, and a reader may already have
    // taken the timing from it: it is fixed once a frame follows.
    if (file->frames != 0) {
      return Fail(who + ": frames are written already (" + std::to_string(file->frames) +
                  "); the timing must be stored before the first");
    }
    format::FileHeader header = file->header;
    header.timing = stored;
    header.version = format::StoresTiming(stored) ? format::kVersionWithTiming : format::kVersion;
    const format::FileHeaderBytes bytes = format::Encode(header);
    const kzd::os::Chunk chunk{bytes.data(), bytes.size()};
    std::string reason;
    if (!file->file.WriteGathered(0, &chunk, 1, &reason)) {
      return Fail(who + ": cannot rewrite the header: " + reason);
    }
    file->header = header;
    return true;
  });
}

const char* KZDLastError(void) { return last_error.c_str(); }
