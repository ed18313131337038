// A one-line progress display on standard error: frames done (of how many,
// when known), frames per second and the time left.
#ifndef KZD_TOOL_PROGRESS_H
#define KZD_TOOL_PROGRESS_H

#include <chrono>

namespace kzd_tool {

class Progress {
 public:
  // Shows nothing unless `enabled`. `total` is -1 when unknown.
  Progress(bool enabled, long long total);
  // Redraws at most ten times a second.
  void Update(long long done);
  // Draws the final count and ends the line.
  void Finish(long long done);

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(long long done, Clock::time_point now);

  bool enabled_;
  long long total_;
  Clock::time_point start_;
  Clock::time_point last_draw_;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_PROGRESS_H
