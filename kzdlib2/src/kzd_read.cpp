// The C read API: kzd::Reader behind a handle, every exception caught at
// the boundary and turned into a code and the handle's message.
#include "kzd_read.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "inverse_colour.h"
#include "kzd_picture_defaults.h"
#include "kzd_reader.h"
#include "kzd_woven_lines.h"

// What one thread's most recent call on a handle said.
struct Said {
  std::string message;
  bool lost = false;  // memory ran out while the message was being put together
};

struct KZDReadFile {
  std::optional<kzd::Reader> reader;
  int system_error = 0;
  std::string open_failure;  // why the open failed, kept for every later call
  kzd::Planes planes;        // the last frame read, its memory reused from read to read
  // Held through every call: the reader's file position, the planes and the
  // messages are shared, and a frame's read costs far more than taking it.
  mutable std::mutex calls;
  // Each thread's own, so that a thread sharing the handle reads why its
  // own call failed whatever the others do meanwhile; an entry's text stays
  // in place while others are added.
  std::map<std::thread::id, Said> said;
  Said* current = nullptr;  // the calling thread's entry, set under the lock
};

namespace {

const char kNoHandle[] = "no KZD file handle (KZDReadOpen was not given one, or memory ran out)";
const char kOutOfMemory[] = "out of memory";

int Fail(KZDReadFile& file, int result, std::string message) {
  file.current->message = std::move(message);
  return result;
}

// Runs `body` on an open file, clearing the message first and turning what
// it throws into a code: kzd::Error from a frame is that frame's damage,
// unless a writer changed the file under the reading.
template <typename Body>
int Guarded(KZDReadFile* file, const char* function, Body body) {
  if (file == nullptr) {
    return KZD_READ_BAD_ARGUMENT;
  }
  const std::lock_guard<std::mutex> one_at_a_time(file->calls);
  // The inner handlers put messages together, which takes memory too: what
  // they throw ends here, so that nothing leaves the C interface.
  try {
    file->current = &file->said[std::this_thread::get_id()];
  } catch (...) {
    return KZD_READ_OUT_OF_MEMORY;
  }
  file->current->message.clear();
  file->current->lost = false;
  try {
    if (!file->reader) {
      return Fail(*file, KZD_READ_BAD_ARGUMENT, std::string(function) + ": " + file->open_failure);
    }
    try {
      return body(*file, *file->reader);
    } catch (const kzd::FileChanged& e) {
      return Fail(*file, KZD_READ_FILE_CHANGED, e.what());
    } catch (const kzd::Error& e) {
      return Fail(*file, KZD_READ_DAMAGED, e.what());
    } catch (const std::bad_alloc&) {
      return Fail(*file, KZD_READ_OUT_OF_MEMORY, file->reader->path() + ": out of memory");
    } catch (const std::exception& e) {
      return Fail(*file, KZD_READ_DAMAGED, file->reader->path() + ": " + e.what());
    }
  } catch (...) {
    file->current->lost = true;
    return KZD_READ_OUT_OF_MEMORY;
  }
}

int NoSuchFrame(KZDReadFile& file, std::uint64_t index) {
  return Fail(file, KZD_READ_NO_SUCH_FRAME,
              file.reader->path() + ": there is no frame " + std::to_string(index) + ": the file has " +
                  std::to_string(file.reader->frames().size()) + " frames");
}

int TooSmall(KZDReadFile& file, const char* what, std::size_t size, std::size_t needed) {
  return Fail(file, KZD_READ_BUFFER_TOO_SMALL,
              std::string(what) + ": the buffer holds " + std::to_string(size) + " bytes; a frame of " +
                  file.reader->path() + " needs " + std::to_string(needed));
}

// Bytes of a line and of a frame in each form a read gives.
struct Sizes {
  std::size_t width, height;
  std::size_t uyvy_line, uyvy, field_line, field, alpha, bgra;
};

// `bytes` as a size_t, or 0 when it does not fit one (a 32-bit process).
std::size_t Addressable(std::uint64_t bytes) { return bytes > SIZE_MAX ? 0 : std::size_t(bytes); }

// The sizes of `info`'s frames, each 0 where it does not fit a size_t (a
// BGRA frame over 4 GiB in a 32-bit process), which no buffer could hold,
// rather than a size wrapped round. Width and height always fit.
Sizes SizesOf(const kzd::FileInfo& info) {
  const std::uint64_t width = std::uint64_t(info.width), height = std::uint64_t(info.height);
  const std::uint64_t uyvy_line = kzd::UyvyLineBytes(width);
  Sizes sizes{};
  sizes.width = std::size_t(width);
  sizes.height = std::size_t(height);
  sizes.uyvy_line = Addressable(uyvy_line);
  sizes.uyvy = Addressable(uyvy_line * height);
  sizes.field_line = Addressable(2 * width);
  sizes.field = Addressable(2 * width * (height / 2));
  sizes.alpha = Addressable(width * height);
  sizes.bgra = Addressable(4 * width * height);
  return sizes;
}

// Whether a read into a form of `needed` bytes (0: more than a size_t) fits
// this process's memory beside the frame's planes, which it reads first.
bool FitsBesidePlanes(const kzd::FileInfo& info, std::size_t needed) {
  const std::uint64_t planes =
      2 * std::uint64_t(info.video_plane_size) + 2 * std::uint64_t(info.alpha_plane_size);
  return needed != 0 && planes <= SIZE_MAX - needed;
}

// Checks `index` and `size`, then reads and verifies the frame into the
// handle's planes and calls `fill` with them.
template <typename Fill>
int ReadInto(KZDReadFile* file, const char* function, std::uint64_t index, const void* buffer,
             std::size_t size, std::size_t Sizes::*needed, Fill fill) {
  return Guarded(file, function, [&](KZDReadFile& handle, kzd::Reader& reader) -> int {
    const Sizes sizes = SizesOf(reader.info());
    if (buffer == nullptr) {
      return Fail(handle, KZD_READ_BAD_ARGUMENT, std::string(function) + ": the buffer is null");
    }
    if (!FitsBesidePlanes(reader.info(), sizes.*needed)) {
      const kzd::FileInfo& info = reader.info();
      return Fail(handle, KZD_READ_OUT_OF_MEMORY,
                  reader.path() + ": " + function + ": a " + std::to_string(info.width) + " x " +
                      std::to_string(info.height) + " frame is more than a " +
                      std::to_string(8 * sizeof(void*)) +
                      "-bit process can address; read it in a 64-bit process");
    }
    if (size < sizes.*needed) {
      return TooSmall(handle, function, size, sizes.*needed);
    }
    if (index >= reader.frames().size()) {
      return NoSuchFrame(handle, index);
    }
    reader.ReadFrame(std::size_t(index), handle.planes);
    fill(sizes, handle.planes);
    return KZD_READ_OK;
  });
}

}  // namespace

int KZDReadOpen(const char* path, KZDReadFile** file) {
  if (file == nullptr) {
    return KZD_READ_BAD_ARGUMENT;
  }
  *file = new (std::nothrow) KZDReadFile;
  if (*file == nullptr) {
    return KZD_READ_OUT_OF_MEMORY;
  }
  KZDReadFile& handle = **file;
  try {
    handle.current = &handle.said[std::this_thread::get_id()];
  } catch (...) {
    delete *file;
    *file = nullptr;
    return KZD_READ_OUT_OF_MEMORY;
  }
  const auto failed = [&handle](int result, const std::string& why) {
    handle.open_failure = why;
    return Fail(handle, result, why);
  };
  try {
    if (path == nullptr) {
      return failed(KZD_READ_BAD_ARGUMENT, "KZDReadOpen: the path is null");
    }
    try {
      handle.reader.emplace(path);
      return KZD_READ_OK;
    } catch (const kzd::OpenError& e) {
      handle.system_error = e.system_error();
      return failed(KZD_READ_CANNOT_OPEN, e.what());
    } catch (const kzd::FileChanged& e) {
      return failed(KZD_READ_FILE_CHANGED, e.what());
    } catch (const std::bad_alloc&) {
      return failed(KZD_READ_OUT_OF_MEMORY, std::string(path) + ": out of memory");
    } catch (const std::exception& e) {
      return failed(KZD_READ_NOT_KZD, e.what());
    }
  } catch (...) {
    handle.reader.reset();
    handle.current->lost = true;
    return KZD_READ_OUT_OF_MEMORY;
  }
}

void KZDReadClose(KZDReadFile* file) { delete file; }

const char* KZDReadMessage(const KZDReadFile* file) {
  if (file == nullptr) {
    return kNoHandle;
  }
  const std::lock_guard<std::mutex> one_at_a_time(file->calls);
  const auto said = file->said.find(std::this_thread::get_id());
  if (said == file->said.end()) {
    return "";  // this thread has made no call on the handle
  }
  return said->second.lost ? kOutOfMemory : said->second.message.c_str();
}

int KZDReadSystemError(const KZDReadFile* file) { return file == nullptr ? 0 : file->system_error; }

int KZDReadGetInfo(KZDReadFile* file, KZDReadInfo* info) {
  return Guarded(file, "KZDReadGetInfo", [info](KZDReadFile& handle, kzd::Reader& reader) -> int {
    if (info == nullptr) {
      return Fail(handle, KZD_READ_BAD_ARGUMENT, "KZDReadGetInfo: the info pointer is null");
    }
    const kzd::FileInfo& header = reader.info();
    const Sizes sizes = SizesOf(header);
    KZDReadInfo facts{};
    facts.width = header.width;
    facts.height = header.height;
    facts.alpha = header.alpha ? 1 : 0;
    facts.closed = header.closed ? 1 : 0;
    facts.being_written = header.being_written ? 1 : 0;
    facts.version = header.version;
    facts.frames = reader.frames().size();
    facts.declared_frames = header.declared_frames;
    facts.missing_frames = reader.missing_frames();
    facts.damaged_frames =
        std::uint64_t(std::count_if(reader.frames().begin(), reader.frames().end(),
                                    [](const kzd::FrameInfo& f) { return !f.damage.empty(); }));
    facts.dropped_bytes = reader.dropped_bytes();
    facts.stored_timing = header.timing;
    facts.timing = kzd::TimingOrDefaults(facts.stored_timing, header.width, header.height);
    facts.uyvy_line_bytes = sizes.uyvy_line;
    facts.uyvy_frame_bytes = sizes.uyvy;
    facts.field_line_bytes = sizes.field_line;
    facts.field_bytes = sizes.field;
    facts.alpha_frame_bytes = sizes.alpha;
    facts.bgra_frame_bytes = sizes.bgra;
    *info = facts;
    return KZD_READ_OK;
  });
}

int KZDReadFrameTag(KZDReadFile* file, uint64_t index, uint32_t* tag) {
  return Guarded(file, "KZDReadFrameTag", [index, tag](KZDReadFile& handle, kzd::Reader& reader) -> int {
    if (tag == nullptr) {
      return Fail(handle, KZD_READ_BAD_ARGUMENT, "KZDReadFrameTag: the tag pointer is null");
    }
    if (index >= reader.frames().size()) {
      return NoSuchFrame(handle, index);
    }
    const kzd::FrameInfo& frame = reader.frames()[std::size_t(index)];
    if (!frame.damage.empty()) {
      return Fail(handle, KZD_READ_DAMAGED,
                  reader.path() + ": byte " + std::to_string(frame.offset) + ": frame " +
                      std::to_string(index) + ": " + frame.damage);
    }
    *tag = frame.tag;
    return KZD_READ_OK;
  });
}

int KZDReadUyvy(KZDReadFile* file, uint64_t index, void* buffer, size_t size) {
  return ReadInto(file, "KZDReadUyvy", index, buffer, size, &Sizes::uyvy,
                  [buffer](const Sizes& s, const kzd::Planes& planes) {
                    auto* out = static_cast<std::uint8_t*>(buffer);
                    for (std::size_t y = 0; y < s.height; ++y, out += s.uyvy_line) {
                      kzd::WovenUyvyLine(planes, s.width, y, out);
                    }
                  });
}

int KZDReadFields(KZDReadFile* file, uint64_t index, void* even, void* odd, size_t size) {
  const void* both = even != nullptr && odd != nullptr ? even : nullptr;
  return ReadInto(file, "KZDReadFields", index, both, size, &Sizes::field,
                  [even, odd](const Sizes& s, const kzd::Planes& planes) {
                    std::memcpy(even, planes.even_video.data(), s.field);
                    std::memcpy(odd, planes.odd_video.data(), s.field);
                  });
}

int KZDReadAlpha(KZDReadFile* file, uint64_t index, void* buffer, size_t size) {
  const bool alpha = file != nullptr && file->reader && file->reader->info().alpha;
  return ReadInto(file, "KZDReadAlpha", index, buffer, size, &Sizes::alpha,
                  [buffer, alpha](const Sizes& s, const kzd::Planes& planes) {
                    auto* out = static_cast<std::uint8_t*>(buffer);
                    if (!alpha) {
                      std::memset(out, 255, s.alpha);
                      return;
                    }
                    for (std::size_t y = 0; y < s.height; ++y, out += s.width) {
                      std::memcpy(out, kzd::WovenLine(planes.even_alpha, planes.odd_alpha, y, s.width),
                                  s.width);
                    }
                  });
}

int KZDReadBgra(KZDReadFile* file, uint64_t index, void* buffer, size_t size) {
  const bool alpha = file != nullptr && file->reader && file->reader->info().alpha;
  return ReadInto(file, "KZDReadBgra", index, buffer, size, &Sizes::bgra,
                  [buffer, alpha](const Sizes& s, const kzd::Planes& planes) {
                    auto* out = static_cast<std::uint8_t*>(buffer);
                    for (std::size_t y = 0; y < s.height; ++y, out += 4 * s.width) {
                      const std::uint8_t* line_alpha =
                          alpha ? kzd::WovenLine(planes.even_alpha, planes.odd_alpha, y, s.width) : nullptr;
                      kzd::UyvyLineToBgra(
                          kzd::WovenLine(planes.even_video, planes.odd_video, y, s.field_line), line_alpha,
                          std::int32_t(s.width), out);
                    }
                  });
}

int KZDReadVerifyFrame(KZDReadFile* file, uint64_t index) {
  return Guarded(file, "KZDReadVerifyFrame", [index](KZDReadFile& handle, kzd::Reader& reader) -> int {
    if (index >= reader.frames().size()) {
      return NoSuchFrame(handle, index);
    }
    reader.VerifyFrame(std::size_t(index));
    return KZD_READ_OK;
  });
}

int KZDReadCheckFile(KZDReadFile* file) {
  return Guarded(file, "KZDReadCheckFile", [](KZDReadFile& handle, kzd::Reader& reader) -> int {
    const std::string damage = reader.FileDamage();
    return damage.empty() ? KZD_READ_OK : Fail(handle, KZD_READ_DAMAGED, damage);
  });
}
