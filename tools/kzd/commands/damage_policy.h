// What `kzd export` does with a frame that does not verify: stop there (the
// default: nothing is exported that the user has not seen to be whole),
// leave it out, or put the last good frame in its place so that the timing
// of what follows is kept. Every frame left out or repeated is listed.
#ifndef KZD_TOOL_DAMAGE_POLICY_H
#define KZD_TOOL_DAMAGE_POLICY_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kzd_reader.h"

namespace kzd_tool {

enum class DamagePolicy { kStop, kSkip, kRepeatPrevious };

class DamagedFrameFeed {
 public:
  DamagedFrameFeed(kzd::Reader& reader, DamagePolicy policy) : reader_(reader), policy_(policy) {}

  // Puts what to export as frame `index` into `planes`, whose buffers the
  // caller may then keep; false when the frame is left out. With kStop a
  // damaged frame throws kzd::Error naming it and how many frames were
  // exported before it; a frame a writer changed under the reading throws
  // kzd::FileChanged whatever the policy.
  bool Read(std::size_t index, kzd::Planes& planes);

  // One line per frame left out or repeated; empty when all verified.
  const std::vector<std::string>& Report() const { return report_; }

 private:
  kzd::Reader& reader_;
  DamagePolicy policy_;
  // The last frame that verified, for kRepeatPrevious.
  std::optional<std::size_t> last_good_;
  std::size_t delivered_ = 0;
  std::vector<std::string> report_;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_DAMAGE_POLICY_H
