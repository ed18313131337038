#include "support/progress.h"

#include <cstdio>

namespace kzd_tool {
namespace {

constexpr std::chrono::milliseconds kRedrawInterval{100};

}  // namespace

Progress::Progress(bool enabled, long long total)
    : enabled_(enabled), total_(total), start_(Clock::now()), last_draw_(start_) {}

void Progress::Update(long long done) {
  if (!enabled_) {
    return;
  }
  const Clock::time_point now = Clock::now();
  if (now - last_draw_ >= kRedrawInterval) {
    Draw(done, now);
  }
}

void Progress::Finish(long long done) {
  if (!enabled_) {
    return;
  }
  Draw(done, Clock::now());
  std::fputc('\n', stderr);
}

void Progress::Draw(long long done, Clock::time_point now) {
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0 ? done / seconds : 0;
  // \r returns to the line's start and \033[K clears what a longer line left.
  std::fprintf(stderr, "\r\033[Kframe %lld", done);
  if (total_ >= 0) {
    std::fprintf(stderr, " of %lld", total_);
  }
  std::fprintf(stderr, "  %.1f fps", rate);
  if (total_ >= 0 && rate > 0) {
    const long long left = static_cast<long long>((total_ - done) / rate + 0.5);
    std::fprintf(stderr, "  %lld:%02lld left", left / 60, left % 60);
  }
  std::fflush(stderr);
}

}  // namespace kzd_tool
