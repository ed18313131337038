// The generated pattern as a frame source.
#ifndef KZD_TOOL_PATTERN_SOURCE_H
#define KZD_TOOL_PATTERN_SOURCE_H

#include "inputs/frame_source.h"

namespace kzd_tool {

class PatternSource : public FrameSource {
 public:
  PatternSource(FrameSize size, long long frames);
  long long total() const override { return frames_; }
  bool Next(std::uint8_t* frame) override;

 private:
  long long frames_;
  long long next_ = 0;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_PATTERN_SOURCE_H
