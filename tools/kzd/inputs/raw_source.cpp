#include "inputs/raw_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "inverse_colour.h"
#include "support/errors.h"
#include "support/stop_signals.h"

namespace kzd_tool {
namespace {

constexpr int kPipeBytes = 1 << 20;

}  // namespace

RawSource::RawSource(FrameSize size, const std::string& path, FrameLayout layout)
    : FrameSource(size.width, size.height),
      layout_(layout),
      line_bytes_(layout == FrameLayout::kBgra ? 4 * std::size_t(size.width)
                                               : 4 * ((std::size_t(size.width) + 1) / 2)),
      name_(path == "-" ? "standard input" : path) {
  fd_ = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    throw Failure("cannot open " + path + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (fstat(fd_, &status) == 0 && S_ISFIFO(status.st_mode)) {
    // A larger pipe lets the producer run further ahead between our reads;
    // refused above the system's limit, which leaves the pipe as it was.
    fcntl(fd_, F_SETPIPE_SZ, kPipeBytes);
  }
  regular_ = S_ISREG(status.st_mode);
  if (regular_) {
    // Checked before any frame buffer is sized: a few bytes given a huge size
    // are refused without gigabytes allocated first.
    const long long frame_bytes = static_cast<long long>(line_bytes_) * height();
    if (status.st_size > 0 && status.st_size < frame_bytes) {
      throw Failure(name_ + " holds " + std::to_string(status.st_size) + " bytes, less than one " +
                    std::to_string(width()) + "x" + std::to_string(height()) + " frame of " +
                    std::to_string(frame_bytes) + " bytes (is the size right?)");
    }
    // A short last frame still counts, so that progress ends where the error does.
    total_ = (status.st_size + frame_bytes - 1) / frame_bytes;
  }
}

RawSource::~RawSource() {
  if (fd_ != STDIN_FILENO) {
    close(fd_);
  }
}

// The input is top-down and the plug-in wants bottom-up: input line i is read
// straight into host line height-1-i, one gathered read for many lines, so
// the flip costs no copy. UYVY line i goes to line i / 2 of its field's
// plane in the same way, an odd width's padding to a scratch pair.
std::vector<iovec> RawSource::Lines(std::uint8_t* frame) {
  const std::size_t height = std::size_t(this->height());
  std::vector<iovec> lines;
  lines.reserve(2 * height);
  if (layout_ == FrameLayout::kBgra) {
    for (std::size_t i = 0; i < height; ++i) {
      lines.push_back({frame + (height - 1 - i) * line_bytes_, line_bytes_});
    }
    return lines;
  }
  const FieldPlanes planes = FieldPlanesOf(frame, width(), this->height());
  const std::size_t stored = planes.video_line;
  for (std::size_t i = 0; i < height; ++i) {
    lines.push_back({(i % 2 == 0 ? planes.even_video : planes.odd_video) + i / 2 * stored, stored});
    if (stored < line_bytes_) {
      lines.push_back({padding_, line_bytes_ - stored});
    }
  }
  return lines;
}

bool RawSource::Next(std::uint8_t* frame) {
  std::vector<iovec> lines = Lines(frame);
  std::size_t first = 0;
  std::size_t got = 0;
  while (first < lines.size()) {
    if (!regular_ && !WaitForInput(fd_, name_)) {
      return false;  // stopped: the caller sees the signal, not a short frame
    }
    const int count = int(std::min<std::size_t>(IOV_MAX, lines.size() - first));
    const ssize_t n = readv(fd_, &lines[first], count);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw Failure("cannot read " + name_ + ": " + std::strerror(errno));
    }
    if (n == 0) {
      break;
    }
    got += std::size_t(n);
    for (std::size_t left = std::size_t(n); left > 0;) {
      const std::size_t step = std::min(left, lines[first].iov_len);
      lines[first].iov_base = static_cast<std::uint8_t*>(lines[first].iov_base) + step;
      lines[first].iov_len -= step;
      left -= step;
      if (lines[first].iov_len == 0) {
        ++first;
      }
    }
  }
  if (got == 0) {
    return false;
  }
  const std::size_t frame_bytes = line_bytes_ * std::size_t(height());
  if (got < frame_bytes) {
    throw Failure(name_ + " ends inside the frame: " + std::to_string(got) + " of " +
                  std::to_string(frame_bytes) + " bytes, " + std::to_string(frame_bytes - got) +
                  " missing (is the size " + std::to_string(width()) + "x" + std::to_string(height()) +
                  " right?)");
  }
  if (layout_ == FrameLayout::kFields && width() % 2 != 0) {
    // The file's last pixel of an odd line is always the black filler.
    const std::size_t stored = 2 * std::size_t(width());
    for (std::size_t line = 0; line < std::size_t(height()); ++line) {
      frame[line * stored + stored - 2] = kzd::kNeutralChroma;
      frame[line * stored + stored - 1] = kzd::kBlackLuma;
    }
  }
  return true;
}

}  // namespace kzd_tool
