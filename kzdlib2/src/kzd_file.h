// The few file operations the writer needs, behind an interface that hides
// the operating system: kzd_file_posix.cpp implements it for POSIX systems,
// and another system gets a file of its own beside it.
#ifndef KZDLIB2_KZD_FILE_H
#define KZDLIB2_KZD_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kzd::os {

// The most chunks one gathered write takes: a record header and four planes.
inline constexpr std::size_t kMaxChunks = 5;

// One piece of a gathered write, written from the caller's memory in place.
struct Chunk {
  const void* data;
  std::size_t size;
};

// A file open for writing. Every operation returns false on failure and puts
// the system's reason in *reason.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes a file still open, ignoring errors: Close reports them.
  ~File();

  enum class Opened { kCreated, kReplaced, kBusy, kFailed };
  // Opens `path` for writing, creating it if it does not exist, and takes
  // the writer's lock on it, which other processes see; only then empties
  // it, so that a file another writer holds is left as it is (kBusy).
  // kFailed puts the reason in *reason.
  Opened Create(const char* path, std::string* reason);
  // Removes the file at `path`, this open one, and closes it: what Create
  // made when the header cannot be written. Errors are ignored: there is
  // nothing better to do about them.
  void Discard(const char* path);
  // Writes up to kMaxChunks chunks in order at `offset`, in as few system
  // calls as the system allows, going on after partial writes until all is
  // written or one fails.
  bool WriteGathered(std::uint64_t offset, const Chunk* chunks, std::size_t count, std::string* reason);
  bool Truncate(std::uint64_t size, std::string* reason);
  // Allocates the file's space from `begin` to `end` ahead of the writes
  // that fill it, leaving its size as it is; Truncate frees what is left
  // past the size. False where the system or the file system cannot, which
  // only loses the speed.
  bool Reserve(std::uint64_t begin, std::uint64_t end);
  // Asks the system to start writing what was written between `begin` and
  // `end` out to the device, without waiting for it, so that Sync later has
  // less to wait for, and to drop what went out before `begin` from its
  // cache: a file written as a stream is not read back while it is being
  // written, and its pages are cheaper to reuse than to keep. Only a hint:
  // Sync reports any failure.
  void WriteBehind(std::uint64_t begin, std::uint64_t end);
  // Flushes written data to the device. Files that cannot be synced (such as
  // /dev/null) have nothing to flush and succeed.
  bool Sync(std::string* reason);
  // Closes the file; the handle is released even when closing reports an error.
  bool Close(std::string* reason);

  // Flushes the entry of `path` in its folder to the device, so that a new
  // file is still found after a power cut. Succeeds where the system keeps
  // folders safe on its own.
  static bool SyncDirectoryEntry(const char* path, std::string* reason);

 private:
  std::intptr_t handle_ = -1;
};

// Whether another open file holds the writer's lock on `path`: a writer is
// writing it now. False when that cannot be told (the file cannot be opened).
// The reader's paths are UTF-8 on every system.
bool WriterLockHeld(const char* path);

// What tells the file at a name apart from the one that was there before:
// another file (device and file number) or the same one rewritten (size
// and modification time).
struct FileStatus {
  std::uint64_t device = 0;
  std::uint64_t file = 0;  // the file's number on its device (inode)
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own ticks
  bool operator==(const FileStatus& other) const {
    return device == other.device && file == other.file && size == other.size && modified == other.modified;
  }
};

// The status of the file at `path` (UTF-8); all zero when it cannot be told.
FileStatus StatusOf(const char* path);

// A file open for reading bytes where they lie.
class ReadFile {
 public:
  enum class Kind { kRegular, kFolder, kPipe, kDevice, kSocket, kOther };
  ReadFile() = default;
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;
  ~ReadFile();

  // Opens `path` (UTF-8) without waiting for anything, as a named pipe's
  // open would wait for a writer, and tells its kind from the file opened,
  // so that no other file can take the name's place in between. False, with
  // errno saying why, when it cannot be opened; a socket, which cannot be
  // opened, is one of the kinds.
  bool Open(const char* path);
  Kind kind() const { return kind_; }
  // The open file's status, whatever its name leads to now.
  FileStatus Status() const;
  // Reads `size` bytes at `offset` into `data`, fewer only where the file
  // ends; *done says how many. False on a read error.
  bool ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t* done);

 private:
  void Close();

  std::intptr_t handle_ = -1;
  Kind kind_ = Kind::kOther;
};

}  // namespace kzd::os

#endif  // KZDLIB2_KZD_FILE_H
