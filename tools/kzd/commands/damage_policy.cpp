#include "commands/damage_policy.h"

#include "support/count.h"
#include "support/memory_limits.h"

namespace kzd_tool {

bool DamagedFrameFeed::Read(std::size_t index, kzd::Planes& planes) {
  try {
    ReadFramePlanes(reader_, index, planes);
  } catch (const kzd::FileChanged&) {
    // A writer replacing the file, not damage: no policy goes past it.
    throw;
  } catch (const kzd::Error& e) {
    const std::string frame = "frame " + std::to_string(index);
    if (policy_ == DamagePolicy::kStop) {
      throw kzd::Error(std::string(e.what()) + "; the export stopped at " + frame + ", after " +
                       Count(delivered_, "frame") +
                       " (--skip-damaged leaves damaged frames out, --repeat-previous repeats the last good "
                       "frame in their place)");
    }
    if (policy_ == DamagePolicy::kRepeatPrevious && last_good_) {
      report_.push_back(frame + " repeats the frame before it: " + e.what());
      // Read again rather than kept: a copy of every good frame would cost a
      // whole frame's bytes per frame for the few that are damaged.
      ReadFramePlanes(reader_, *last_good_, planes);
      ++delivered_;
      return true;
    }
    report_.push_back(
        frame + " left out" +
        (policy_ == DamagePolicy::kRepeatPrevious ? " (no good frame before it to repeat)" : "") + ": " +
        e.what());
    return false;
  }
  last_good_ = index;
  ++delivered_;
  return true;
}

}  // namespace kzd_tool
