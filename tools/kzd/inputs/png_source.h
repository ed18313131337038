// PNG files as a frame source: a list of files, or a numbered pattern.
#ifndef KZD_TOOL_PNG_SOURCE_H
#define KZD_TOOL_PNG_SOURCE_H

#include <memory>
#include <string>
#include <vector>

#include "inputs/frame_source.h"

namespace kzd_tool {

class PngSource : public FrameSource {
 public:
  // `inputs` is either a list of files or a single printf-style pattern; the
  // first frame's size is every frame's size. At most `most` frames (-1:
  // all). Throws Failure when the first file cannot be read or its size
  // cannot be written, or when the pattern's sequence has a gap, unless
  // `allow_gaps` ends it there.
  static std::unique_ptr<PngSource> Open(const std::vector<std::string>& inputs, long long most,
                                         bool allow_gaps);

  long long total() const override { return static_cast<long long>(files_.size()); }
  bool Next(std::uint8_t* frame) override;

 private:
  PngSource(std::vector<std::string> files, FrameSize size);

  std::vector<std::string> files_;
  std::size_t next_ = 0;
  std::vector<std::uint8_t> rgba_;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_PNG_SOURCE_H
