#include "commands/damage_policy.h"

#include "support/memory_limits.h"

namespace kzd_tool {

bool DamagedFrameFeed::Read(std::size_t index, kzd::Planes& planes) {
  try {
    ReadFramePlanes(reader_, index, planes);
  } catch (const kzd::Error& e) {
    const std::string frame = "frame " + std::to_string(index);
    if (policy_ == DamagePolicy::kStop) {
      throw kzd::Error(std::string(e.what()) + "; the export stopped at " + frame + ", after " +
                       std::to_string(delivered_) + " frame" + (delivered_ == 1 ? "" : "s") +
                       " (--skip-damaged leaves damaged frames out, --repeat-previous repeats the last good "
                       "frame in their place)");
    }
    if (policy_ == DamagePolicy::kRepeatPrevious && have_good_) {
      report_.push_back(frame + " repeats the frame before it: " + e.what());
      planes = last_good_;
      ++delivered_;
      return true;
    }
    report_.push_back(
        frame + " left out" +
        (policy_ == DamagePolicy::kRepeatPrevious ? " (no good frame before it to repeat)" : "") + ": " +
        e.what());
    return false;
  }
  if (policy_ == DamagePolicy::kRepeatPrevious) {
    last_good_ = planes;
    have_good_ = true;
  }
  ++delivered_;
  return true;
}

}  // namespace kzd_tool
