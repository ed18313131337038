#include "ffmpeg_run.h"

#include "kzd_run.h"

namespace kzd_test {

::testing::AssertionResult Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
  const Outcome outcome = RunProgram(args);
  if (outcome.exit_code != 0) {
    return ::testing::AssertionFailure() << "ffmpeg failed: " << outcome;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kzd_test
