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

::testing::AssertionResult FfmpegPattern(const std::string& pattern, const std::vector<std::string>& args,
                                         const std::string& output) {
  std::vector<std::string> all{"-f", "lavfi", "-i", pattern};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(output);
  return Ffmpeg(all);
}

std::string Probe(const std::string& path, const std::string& entries) {
  const Outcome outcome = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "stream=" + entries, "-of", "csv=p=0", path});
  EXPECT_EQ(outcome.exit_code, 0) << outcome;
  return outcome.out.substr(0, outcome.out.find('\n'));
}

}  // namespace kzd_test
