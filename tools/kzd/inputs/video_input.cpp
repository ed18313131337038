#include "inputs/video_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "support/errors.h"

namespace kzd_tool {
namespace {

// Enough for every signature below.
constexpr std::size_t kHeadBytes = 256;

bool StartsWith(std::string_view bytes, std::size_t at, std::string_view signature) {
  return bytes.size() >= at + signature.size() && bytes.substr(at, signature.size()) == signature;
}

}  // namespace

std::optional<VideoKind> SniffVideo(const std::uint8_t* head, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(head), size);
  if (StartsWith(bytes, 0, "YUV4MPEG2 ")) {
    return VideoKind{"y4m"};
  }
  static const struct {
    std::size_t at;
    std::string_view signature;
    const char* name;
  } kSignatures[] = {
      {4, "ftyp", "MP4 or QuickTime"},
      {4, "moov", "QuickTime"},
      {4, "mdat", "QuickTime"},
      {4, "wide", "QuickTime"},
      {0, "\x1A\x45\xDF\xA3", "Matroska or WebM"},
      {8, "AVI ", "AVI"},
      {0, "\x06\x0E\x2B\x34", "MXF"},
      {0, "FLV\x01", "FLV"},
      {0, "OggS", "Ogg"},
      {0, std::string_view("\0\0\x01\xBA", 4), "MPEG program stream"},
  };
  for (const auto& known : kSignatures) {
    if (StartsWith(bytes, known.at, known.signature)) {
      return VideoKind{known.name};
    }
  }
  // MPEG transport stream: a sync byte every 188 bytes.
  if (size > 188 && head[0] == 0x47 && head[188] == 0x47) {
    return VideoKind{"MPEG transport stream"};
  }
  return std::nullopt;
}

void RefuseVideoInput(const std::string& input, const std::uint8_t* head, std::size_t size,
                      const std::string& output) {
  const std::optional<VideoKind> video = SniffVideo(head, size);
  if (!video) {
    return;
  }
  throw Failure(
      (input == "-" ? std::string("standard input") : input) + " is " + video->name +
      " video, neither raw frames nor PNG; kzd write reads it as its only input, as in\n  kzd write " +
      output + " " + input);
}

void RefuseVideoFile(const std::string& path, const std::string& output) {
  // Told by its kind before it is opened: even a nonblocking open of a named
  // pipe lets a producer waiting for its reader go on, into a reader that
  // closes at once.
  struct stat status {};
  if ((path == "-" ? fstat(STDIN_FILENO, &status) : stat(path.c_str(), &status)) != 0 ||
      !S_ISREG(status.st_mode)) {
    return;
  }
  const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  std::uint8_t head[kHeadBytes];
  ssize_t got = -1;
  // Read where the input's reader starts, without moving it; a pipe would
  // lose what is read here. Checked again once open, as the name may have
  // changed hands since.
  if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    got = pread(fd, head, sizeof head, lseek(fd, 0, SEEK_CUR));
  }
  if (fd >= 0 && fd != STDIN_FILENO) {
    close(fd);
  }
  if (got > 0) {
    RefuseVideoInput(path, head, std::size_t(got), output);
  }
}

}  // namespace kzd_tool
