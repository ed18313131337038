#include "inputs/pattern_source.h"

#include <cstddef>

#include "inputs/pattern.h"

namespace kzd_tool {

PatternSource::PatternSource(FrameSize size, long long frames)
    : FrameSource(size.width, size.height), frames_(frames) {}

bool PatternSource::Next(std::uint8_t* frame) {
  if (next_ == frames_) {
    return false;
  }
  const std::size_t stride = 4 * std::size_t(width());
  for (std::int32_t y = 0; y < height(); ++y) {
    DrawPatternLine(std::uint64_t(next_), width(), height(), y,
                    frame + std::size_t(height() - 1 - y) * stride);
  }
  ++next_;
  return true;
}

}  // namespace kzd_tool
