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
// allocation or a crash.
//
// A file the writer never closed (its process died, say) is read as far as
// it goes: every complete frame is there, and an incomplete last record is
// left out and reported by dropped_bytes().
#ifndef KZDLIB2_KZD_READER_H
#define KZDLIB2_KZD_READER_H
#ifdef __cplusplus  // C hosts read files back through kzd_verify.h

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kzd {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file header, checked.
struct FileInfo {
  std::uint32_t version = 0;
  std::int32_t width = 0;  // frame size in pixels
  std::int32_t height = 0;
  bool fields = false;  // frames are two interlaced fields (always, in version 1)
  bool alpha = false;   // frames carry alpha planes
  bool closed = false;  // the writer closed the file; false means the frames were found by scanning
  std::uint32_t video_plane_size = 0;  // bytes of one field's UYVY plane: width x height
  std::uint32_t alpha_plane_size = 0;  // bytes of one field's alpha plane: width x height / 2, or 0
  std::uint64_t record_size = 0;       // bytes of one frame's record, header included
  std::uint64_t file_size = 0;
  bool being_written = false;  // another process holds the writer's lock on the file
};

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
  // Opens `path` and checks its header and every record header.
  explicit Reader(const std::string& path);

  const std::string& path() const { return path_; }
  const FileInfo& info() const { return info_; }
  // The complete frames in file order; frames()[i] is frame i.
  const std::vector<FrameInfo>& frames() const { return frames_; }
  // The bytes of an incomplete record after the last complete frame of a
  // file that was not closed; 0 when there is none.
  std::uint64_t dropped_bytes() const { return dropped_bytes_; }

  // Reads frame `index` into `planes`, resizing them (their memory is reused
  // from call to call), and checks its payload checksum.
  void ReadFrame(std::size_t index, Planes& planes);
  // Reads and checks every frame; throws at the first that fails.
  void Verify();

 private:
  [[noreturn]] void Fail(std::uint64_t offset, const std::string& what) const;
  void ReadAt(std::uint64_t offset, void* data, std::size_t size);
  // Checks the header and returns the frame count it declares.
  std::uint64_t ReadHeader();
  void ReadIndex(std::uint64_t declared);

  std::string path_;
  std::ifstream in_;
  FileInfo info_;
  std::vector<FrameInfo> frames_;
  std::uint64_t dropped_bytes_ = 0;
};

}  // namespace kzd

#endif  // __cplusplus
#endif  // KZDLIB2_KZD_READER_H
