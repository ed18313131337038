// A whole frame rate that a container's coarse unit of time leaves open:
// Matroska counts milliseconds, in which 119.88 and 120 frames a second
// give the same first timestamps, and the ffmpeg libraries then take the
// whole rate. The timestamps of enough frames tell the two apart.
#ifndef KZD_TOOL_THOUSAND_OVER_1001_H
#define KZD_TOOL_THOUSAND_OVER_1001_H

#include <cstdint>

#include "timing/picture_timing.h"

namespace kzd_tool {

class ThousandOver1001Check {
 public:
  // `guessed` frames a second, timestamps in units of `unit` seconds.
  ThousandOver1001Check(Ratio guessed, Ratio unit);

  // Whether another timestamp may still decide between the two.
  bool open() const;
  // A frame's timestamp, in any order (coding order is fine).
  void Add(std::int64_t timestamp);
  // N*1000/1001 where only it fits the timestamps, else `guessed`.
  Ratio rate() const;

 private:
  struct Candidate {
    std::int64_t num;
    std::int64_t den;
    bool fits = true;
  };
  void Test(Candidate& candidate, std::int64_t since_first) const;

  Ratio guessed_;
  std::int64_t unit_num_ = 0;
  std::int64_t unit_den_ = 1;
  Candidate whole_{0, 1};
  Candidate thousand_over_1001_{0, 1001};
  std::int64_t most_frames_ = 0;  // 0: the units tell the rates apart at once, or nothing does
  std::int64_t frames_ = 0;
  std::int64_t first_ = 0;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_THOUSAND_OVER_1001_H
