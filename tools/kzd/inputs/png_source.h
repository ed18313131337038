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
  // The files `inputs` stands for, at most `most` (-1: all): a list of
  // files as it is, or a single printf-style pattern expanded to its
  // sequence. Throws Failure when no file matches the pattern, or when its
  // sequence has a gap, unless `allow_gaps` ends it there.
  static std::vector<std::string> Files(const std::vector<std::string>& inputs, long long most,
                                        bool allow_gaps);
  // `files` as from Files(); the first frame's size is every frame's size.
  // Throws Failure when the first file cannot be read, its size cannot be
  // written, or a file's header claims more than `max_pixels` pixels.
  static std::unique_ptr<PngSource> Open(std::vector<std::string> files, std::uint64_t max_pixels);

  long long total() const override { return static_cast<long long>(files_.size()); }
  // A PNG holds a whole picture, taken at one time: progressive. It states
  // no rate, and its pixel aspect (pHYs) is not read.
  KZDPictureTiming timing() const override { return {0, 0, 0, 0, KZD_FIELD_ORDER_PROGRESSIVE}; }
  bool Next(std::uint8_t* frame) override;

 private:
  PngSource(std::vector<std::string> files, FrameSize size, std::uint64_t max_pixels);

  std::vector<std::string> files_;
  std::uint64_t max_pixels_;
  std::size_t next_ = 0;
  std::vector<std::uint8_t> rgba_;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_PNG_SOURCE_H
