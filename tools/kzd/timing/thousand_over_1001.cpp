#include "timing/thousand_over_1001.h"

#include <cstdint>
#include <cstdlib>
#include <numeric>

namespace kzd_tool {
namespace {

// Above this the rates are their own, and the arithmetic below stays
// within 64 bits.
constexpr std::uint64_t kMostRate = 1000;

// `num` / `den` to the nearest whole number, halves away from zero; den > 0.
std::int64_t Rounded(std::int64_t num, std::int64_t den) {
  return num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
}

}  // namespace

ThousandOver1001Check::ThousandOver1001Check(Ratio guessed, Ratio unit) : guessed_(guessed) {
  const std::uint64_t n = guessed.num;
  if (guessed.den != 1 || n == 0 || n > kMostRate || n % 1001 == 0 || unit.num == 0 || unit.den == 0 ||
      unit.num > INT32_MAX || unit.den > INT32_MAX) {
    return;
  }
  unit_num_ = std::int64_t(unit.num);
  unit_den_ = std::int64_t(unit.den);
  // One frame of either rate is 1/(1000 n) s longer than the other: a unit
  // of half that or less shows it in a single frame's timestamps, which the
  // libraries' own estimate reads; a unit as long as a frame shows nothing.
  const std::int64_t unit_times_2000n = 2000 * std::int64_t(n) * unit_num_;
  if (unit_times_2000n <= unit_den_ || std::int64_t(n) * unit_num_ >= unit_den_) {
    return;
  }
  whole_ = {std::int64_t(n), 1};
  thousand_over_1001_ = {std::int64_t(n) * 1000, 1001};
  // Each timestamp is within half a unit of its time and the first one too,
  // so the rate that is not the stream's is off by more than a unit once
  // the frames' difference passes two units: 2000 n units' worth of frames.
  most_frames_ = unit_times_2000n / unit_den_ + 2;
}

bool ThousandOver1001Check::open() const {
  return most_frames_ > 0 && frames_ < most_frames_ && whole_.fits && thousand_over_1001_.fits;
}

void ThousandOver1001Check::Add(std::int64_t timestamp) {
  if (most_frames_ == 0) {
    return;
  }
  if (frames_++ == 0) {
    first_ = timestamp;
    return;
  }
  // A jump far beyond the frames looked at is no constant rate at all.
  const std::int64_t bound = INT64_MAX / 4 / (thousand_over_1001_.num * unit_num_);
  std::int64_t since_first = 0;
  if (__builtin_sub_overflow(timestamp, first_, &since_first) || std::llabs(since_first) > bound) {
    whole_.fits = thousand_over_1001_.fits = false;
    return;
  }
  Test(whole_, since_first);
  Test(thousand_over_1001_, since_first);
}

// Whether `since_first` units after the first frame lies within a unit of
// a frame of `candidate`: one frame is den / num s, den * unit_den_ /
// (num * unit_num_) units.
void ThousandOver1001Check::Test(Candidate& candidate, std::int64_t since_first) const {
  const std::int64_t per_unit = candidate.num * unit_num_;
  const std::int64_t frame = candidate.den * unit_den_;
  const std::int64_t scaled = since_first * per_unit;
  const std::int64_t nearest = Rounded(scaled, frame);
  if (std::llabs(scaled - nearest * frame) > per_unit) {
    candidate.fits = false;
  }
}

Ratio ThousandOver1001Check::rate() const {
  if (most_frames_ > 0 && thousand_over_1001_.fits && !whole_.fits) {
    const std::uint64_t num = std::uint64_t(thousand_over_1001_.num);
    const std::uint64_t divisor = std::gcd(num, std::uint64_t(1001));
    return {num / divisor, 1001 / divisor};
  }
  return guessed_;
}

}  // namespace kzd_tool
