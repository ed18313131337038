#include "commands/damage_policy.h"

#include "support/errors.h"
#include "support/memory_limits.h"

namespace kzd_tool {

const kzd::Planes* DamagedFrameFeed::Read(std::size_t index) {
  try {
    ReadFramePlanes(reader_, index, spare_);
  } catch (const kzd::Error& e) {
    const std::string frame = "frame " + std::to_string(index);
    if (policy_ == DamagePolicy::kStop) {
      throw Failure(std::string(e.what()) + "; the export stopped at " + frame + ", after " +
                    std::to_string(delivered_) + " frame" + (delivered_ == 1 ? "" : "s") +
                    " (--skip-damaged leaves damaged frames out, --repeat-previous repeats the last good "
                    "frame in their place)");
    }
    if (policy_ == DamagePolicy::kRepeatPrevious && have_good_) {
      report_.push_back(frame + " repeats the frame before it: " + e.what());
      ++delivered_;
      return &good_;
    }
    report_.push_back(
        frame + " left out" +
        (policy_ == DamagePolicy::kRepeatPrevious ? " (no good frame before it to repeat)" : "") + ": " +
        e.what());
    return nullptr;
  }
  std::swap(good_, spare_);
  have_good_ = true;
  ++delivered_;
  return &good_;
}

}  // namespace kzd_tool
