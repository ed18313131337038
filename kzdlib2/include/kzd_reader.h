// Reads KZD files as the writer library writes them (docs/kzd-format.md).
//
//   kzd::Reader reader("take1.kzd");          // checks the header and frame index
//   kzd::Planes planes;
//   for (std::size_t i = 0; i < reader.frames().size(); ++i) {
//     reader.ReadFrame(i, planes);            // reads and verifies frame i
//   }
//
// Every failure throws kzd::Error, whose message names the file and says what
// is wrong where (byte offset, frame number). Sizes come from the checked
// header and are checked against the file's length before anything is
// allocated, so a damaged or hostile file gives an error, never a huge
// allocation or a crash: payloads are hashed in pieces of a few MiB, a frame
// over 256 MiB is verified before its planes are allocated, and the index
// takes in at most 1,024 damaged records in a row (a sparse file's holes
// cost it nothing on disk).
//
// Damage stays with the frame it hits: records lie at positions the header
// fixes, so a record whose header fails its checks is listed with the reason
// in FrameInfo::damage, and only ReadFrame of that frame throws. A file whose
// first header is damaged is read through the copy the writer puts at the
// end of the file when it closes it.
//
// A file the writer never closed (its process died, say) is read as far as
// it goes: every complete frame is there, and an incomplete last record is
// left out and reported by dropped_bytes(); whole records after the last
// good frame that do not check out are damaged frames, not an unfinished
// write. A closed file cut short (a partial copy) keeps the complete frames
// it holds; info().declared_frames says how many it should have and
// missing_frames() how many it lost; one with bytes after its end (a copy's
// padding) keeps its frames, and FileDamage() names the bytes. A file
// another process is writing now
// (info().being_written) reads as a file never closed; one that changes
// under the reading while the writer's lock is held (a writer replacing
// it) is read again, and throws FileChanged if it does not hold still. A
// frame that fails because the file was replaced after it was indexed
// throws FileChanged too, whether or not the writer is still at work.
#ifndef KZDLIB2_KZD_READER_H
#define KZDLIB2_KZD_READER_H
#ifdef __cplusplus  // C hosts read files back through kzd_verify.h

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kzd_timing.h"

namespace kzd {

namespace os {
class ReadFile;
}

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file cannot be opened at all (it is missing, say); system_error() is
// the errno value that says why, 0 when there is none.
class OpenError : public Error {
 public:
  OpenError(const std::string& what, int system_error) : Error(what), system_error_(system_error) {}
  int system_error() const { return system_error_; }

 private:
  int system_error_;
};

// The file changed under the reading while another process held the
// writer's lock, or was replaced after it was indexed: a writer replacing
// it, not damage. Reading it again from the start sees the file as it is
// now.
class FileChanged : public Error {
 public:
  using Error::Error;
};

// The file header, checked.
struct FileInfo {
  std::uint32_t version = 0;
  std::int32_t width = 0;  // frame size in pixels
  std::int32_t height = 0;
  bool fields = false;  // frames are two interlaced fields (always, in versions 1 to 3)
  bool alpha = false;   // frames carry alpha planes
  bool closed = false;  // the writer closed the file; false means the frames were found by scanning
  // The frame count a closed file's header declares; more than
  // frames().size() when the file was cut short. 0 for a file never closed.
  std::uint64_t declared_frames = 0;
  // Empty when both copies of the file header check out (or a file that has
  // only one, the first); otherwise what is wrong with the one that does not,
  // or that the copy at the end is missing from a closed file cut short.
  std::string header_damage;
  std::uint32_t video_plane_size = 0;  // bytes of one field's UYVY plane: width x height
  std::uint32_t alpha_plane_size = 0;  // bytes of one field's alpha plane: width x height / 2, or 0
  std::uint64_t record_size = 0;       // bytes of one frame's record, header included
  std::uint64_t file_size = 0;
  bool being_written = false;  // another process holds the writer's lock on the file
  // The picture timing the writing host stored (version 3); all zero, each
  // part on its own, where nothing is stored and the size's defaults apply.
  KZDPictureTiming timing{};
};

// A frame whose record header is damaged keeps its place in the index, with
// the reason in `damage` and tag and payload_hash 0; ReadFrame refuses it.
struct FrameInfo {
  std::uint32_t tag = 0;           // the value the frame was written with
  std::uint64_t offset = 0;        // where its record starts in the file
  std::uint64_t payload_hash = 0;  // XXH3-64 of its planes, as stored
  std::string damage;              // empty when its record header checks out; otherwise why not
};

// One frame's planes, each field top-down with height / 2 lines: UYVY video
// lines of 2 x width bytes, alpha lines of width bytes. Without alpha the
// alpha planes are empty.
struct Planes {
  std::vector<std::uint8_t> even_video;
  std::vector<std::uint8_t> odd_video;
  std::vector<std::uint8_t> even_alpha;
  std::vector<std::uint8_t> odd_alpha;
};

// Not for use by several threads at once: reads share one file position.
class Reader {
 public:
  // Opens `path` (UTF-8 on every system), checks its header and every record
  // header. Throws OpenError when it cannot be opened, FileChanged when a
  // writer changes it under the reading, Error when it cannot be read as
  // KZD at all; a damaged record only marks its frame.
  explicit Reader(const std::string& path);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader();

  const std::string& path() const { return path_; }
  const FileInfo& info() const { return info_; }
  // The complete frames in file order; frames()[i] is frame i.
  const std::vector<FrameInfo>& frames() const { return frames_; }
  // The bytes after the last frame in the index that were left out: an
  // incomplete record (less than one record's size, or the header's copy an
  // unfinished close left), damaged records that end a file another process
  // is writing, what follows a run of damaged records too long to be
  // frames, or bytes after the end of a closed file; 0 when there are none. Damaged records that end a file
  // nobody is writing are frames lost: they stay in frames(), marked damaged.
  std::uint64_t dropped_bytes() const { return dropped_bytes_; }
  // Of those, the bytes that follow the end of a closed file that is whole
  // before them (one appended, or a copy's padding); FileDamage() names
  // them. 0 when there are none.
  std::uint64_t bytes_after_end() const { return bytes_after_end_; }
  // The frames a closed file's header declares that are not in frames():
  // those a file cut short lost. 0 for a file never closed.
  std::uint64_t missing_frames() const;

  // Reads frame `index` into `planes`, resizing them (their memory is reused
  // from call to call), and checks its payload checksum. Throws, naming the
  // frame, when its record header or its planes are damaged.
  void ReadFrame(std::size_t index, Planes& planes);
  // Checks frame `index`'s payload checksum as ReadFrame does, reading it in
  // small pieces: memory stays small whatever the frame size.
  void VerifyFrame(std::size_t index);
  // What is wrong with the file beyond its frames' own damage, naming the
  // file and the byte: a damaged or missing copy of the header, or frames a
  // closed file's header declares that cannot be read. "" when nothing.
  std::string FileDamage() const;
  // Whether both copies of the header are intact but say different things
  // (FileDamage() says what): the frames are read as the header at the
  // start says, which the writer writes last when it closes a file, but
  // which of them is right cannot be told.
  bool header_copies_disagree() const { return copies_disagree_; }
  // Checks every frame, throwing at the first that fails, then throws
  // FileDamage() if there is any: the file is whole when it returns.
  void Verify();

 private:
  [[noreturn]] void Fail(std::uint64_t offset, const std::string& what) const;
  void ReadAt(std::uint64_t offset, void* data, std::size_t size);
  // Whether the file ends with a trailer right after its complete records:
  // a close that wrote it and never got to the header.
  bool EndsWithUnfinishedClose();
  // Checks the header, falling back to its copy at the end, and fills info_.
  void ReadHeader();
  // What is wrong with the header's copy at `at`, or "" when it matches.
  std::string CheckTrailer(std::uint64_t at);
  // Indexes the frames the header declares (closed) or the file holds.
  void ReadIndex();
  FrameInfo ReadRecordHeader(std::uint64_t index, std::uint64_t offset);
  // Frame `index`, or an error when there is none or its record is damaged.
  const FrameInfo& Readable(std::size_t index) const;
  // Opens the file and reads its header and index, info_.being_written
  // given from before.
  void Open(bool being_written);
  // Reads frame `index`'s payload, into `planes` or (when null) through a
  // small buffer, and checks its checksum.
  void ReadPayload(std::size_t index, Planes* planes);
  // ReadPayload, read again while a writer holds the file; throws
  // FileChanged when the writer changed the frame's record under it.
  void CheckPayload(std::size_t index, Planes* planes);
  // Whether frame `index`'s record header no longer reads as indexed.
  bool RecordChanged(std::size_t index);

  // What the file at a path is: its device, file number, size and
  // modification time, and its header's bytes.
  struct State {
    std::uint64_t device = 0, file = 0, size = 0;
    std::int64_t modified = 0;
    std::array<std::uint8_t, 64> header{};
    bool operator==(const State& other) const;
  };
  static State StateOf(const std::string& path);
  // Whether the file at path_ is no longer the one indexed, as frame
  // `index`, indexed whole, failed: another file under its name, or this one
  // rewritten (a writer replacing it). A file a writer was at work on grows
  // and changes its time as it should; one nobody was writing does not.
  bool Replaced(std::size_t index);

  std::string path_;
  std::unique_ptr<os::ReadFile> file_;
  FileInfo info_;
  std::vector<FrameInfo> frames_;
  std::uint64_t dropped_bytes_ = 0;
  std::uint64_t bytes_after_end_ = 0;
  bool cut_short_ = false;           // a closed file shorter than its header declares
  bool copies_disagree_ = false;     // see header_copies_disagree()
  std::vector<std::uint8_t> piece_;  // what VerifyFrame reads through
  State indexed_;                    // the file as it was before it was indexed
};

}  // namespace kzd

#endif  // __cplusplus
#endif  // KZDLIB2_KZD_READER_H
