#include "inputs/y4m_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "inputs/planar_fields.h"
#include "support/digits.h"
#include "support/errors.h"
#include "support/stop_signals.h"

namespace kzd_tool {
namespace {

// Longer than any header kzd writes, and than most others.
constexpr std::size_t kMostHeaderBytes = 4096;
constexpr char kFrameMarker[] = "FRAME";

// "N:D" with both parts digits.
std::optional<std::pair<std::uint32_t, std::uint32_t>> RatioOf(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) {
    return std::nullopt;
  }
  const auto num = Digits(std::string_view(text).substr(0, colon), 9);
  const auto den = Digits(std::string_view(text).substr(colon + 1), 9);
  if (!num || !den) {
    return std::nullopt;
  }
  return std::make_pair(std::uint32_t(*num), std::uint32_t(*den));
}

// Reads exactly `size` bytes at `at`; the count read, short only at the end.
std::size_t ReadAt(int fd, std::uint8_t* into, std::size_t size, std::int64_t at, const std::string& name) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, into + got, size - got, off_t(at + std::int64_t(got)));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      throw Failure("cannot read " + name + ": " + std::strerror(errno));
    }
    if (n == 0) {
      break;
    }
    got += std::size_t(n);
  }
  return got;
}

}  // namespace

std::unique_ptr<Y4mSource> Y4mSource::OpenExact(const std::string& path) {
  // Told by its kind before it is opened: even a nonblocking open of a named
  // pipe lets a producer waiting for its reader go on, into a reader that
  // closes at once. Checked again once open, as the name may have changed hands.
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return nullptr;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (fd >= 0) {
      close(fd);
    }
    return nullptr;
  }
  std::vector<std::uint8_t> head(kMostHeaderBytes);
  head.resize(ReadAt(fd, head.data(), head.size(), 0, path));
  const std::string text(head.begin(), head.end());
  const std::size_t end = text.find('\n');
  if (text.rfind("YUV4MPEG2 ", 0) != 0 || end == std::string::npos) {
    close(fd);
    return nullptr;
  }
  std::istringstream words(text.substr(10, end - 10));
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool planar_422 = false;
  bool studio_range = false;
  KZDPictureTiming timing{};
  for (std::string word; words >> word;) {
    const std::string value = word.substr(1);
    if (word[0] == 'W' || word[0] == 'H') {
      const auto side = Digits(value, 9);
      (word[0] == 'W' ? width : height) = side ? std::int64_t(*side) : -1;
    } else if (word[0] == 'C') {
      planar_422 = value == "422";
    } else if (word == "XCOLORRANGE=LIMITED") {
      studio_range = true;
    } else if (word[0] == 'F' && RatioOf(value) && RatioOf(value)->first != 0 &&
               RatioOf(value)->second != 0) {
      timing.rate_num = RatioOf(value)->first;
      timing.rate_den = RatioOf(value)->second;
    } else if (word[0] == 'A' && RatioOf(value) && RatioOf(value)->first != 0 &&
               RatioOf(value)->second != 0) {
      timing.sar_num = RatioOf(value)->first;
      timing.sar_den = RatioOf(value)->second;
    } else if (word[0] == 'I') {
      timing.field_order = value == "t"   ? KZD_FIELD_ORDER_TOP_FIRST
                           : value == "b" ? KZD_FIELD_ORDER_BOTTOM_FIRST
                           : value == "p" ? KZD_FIELD_ORDER_PROGRESSIVE
                                          : KZD_FIELD_ORDER_UNSET;
    }
  }
  if (!planar_422 || !studio_range || width <= 0 || height <= 0) {
    close(fd);
    return nullptr;
  }
  const std::string problem = FrameSizeProblem(width, height);
  if (!problem.empty()) {
    close(fd);
    throw Failure(path + ": " + problem);
  }
  std::unique_ptr<Y4mSource> source(
      new Y4mSource(path, fd, {std::int32_t(width), std::int32_t(height)}, end + 1));
  source->timing_ = timing;
  // Frames with no parameters, as kzd writes them: a count to show progress by.
  const std::int64_t frame_bytes = std::int64_t(source->planes_.size()) + std::int64_t(sizeof kFrameMarker);
  source->total_ = (status.st_size - source->at_ + frame_bytes - 1) / frame_bytes;
  return source;
}

Y4mSource::Y4mSource(const std::string& path, int fd, FrameSize size, std::size_t header_bytes)
    : FrameSource(size.width, size.height), name_(path), fd_(fd), at_(std::int64_t(header_bytes)) {
  const std::size_t pixels = std::size_t(size.width) * std::size_t(size.height);
  planes_.resize(pixels + 2 * ((std::size_t(size.width) + 1) / 2) * std::size_t(size.height));
}

Y4mSource::~Y4mSource() { close(fd_); }

bool Y4mSource::Next(std::uint8_t* frame) {
  if (StopSignal() != 0) {
    return false;
  }
  // "FRAME", its parameters if any, and the newline that ends them.
  std::uint8_t line[256];
  const std::size_t got = ReadAt(fd_, line, sizeof line, at_, name_);
  if (got == 0) {
    return false;
  }
  const std::string_view text(reinterpret_cast<const char*>(line), got);
  const std::size_t end = text.find('\n');
  const std::string where = name_ + ": frame " + std::to_string(next_);
  if (text.substr(0, sizeof kFrameMarker - 1) != kFrameMarker || end == std::string_view::npos) {
    throw Failure(got < sizeof kFrameMarker ? where + ": the file ends inside its FRAME line (cut short)"
                                            : where + " does not start with FRAME: the file is damaged here");
  }
  const std::size_t planes = ReadAt(fd_, planes_.data(), planes_.size(), at_ + std::int64_t(end) + 1, name_);
  if (planes < planes_.size()) {
    throw Failure(where + ": the file ends inside it, " + std::to_string(planes) + " of " +
                  std::to_string(planes_.size()) + " bytes (cut short)");
  }
  at_ += std::int64_t(end + 1 + planes_.size());
  ++next_;
  const std::size_t chroma_width = (std::size_t(width()) + 1) / 2;
  const std::size_t luma_bytes = std::size_t(width()) * std::size_t(height());
  PlanarPicture picture;
  picture.plane[0] = planes_.data();
  picture.plane[1] = planes_.data() + luma_bytes;
  picture.plane[2] = picture.plane[1] + chroma_width * std::size_t(height());
  picture.stride[0] = width();
  picture.stride[1] = picture.stride[2] = std::ptrdiff_t(chroma_width);
  StoreAsFields(picture, width(), height(), frame);
  return true;
}

}  // namespace kzd_tool
