// Every output error is reported: standard output on a full device, and
// output files under a file-size limit, fail with exit 1 and the system's
// reason instead of a success or a death by SIGXFSZ.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kzd_run.h"

namespace kzd_test {
namespace {

struct OutputCase {
  const char* what;
  std::vector<std::string> args;  // "DIR/" is replaced by the folder
  std::string output;             // standard output: "/dev/full", or a file in the folder
  rlim_t file_size_limit;
  const char* reason;
};

TEST(OutputErrors, AreReportedWithExit1) {
  // 64x48, 4 frames: a y4m of about 25 KB, PNG frames of a few KB each.
  const std::vector<OutputCase> cases = {
      {"--help to a full device",
       {"--help"},
       "/dev/full",
       RLIM_INFINITY,
       "cannot write standard output: No space left on device"},
      {"help of a command to a full device",
       {"help", "export"},
       "/dev/full",
       RLIM_INFINITY,
       "cannot write standard output: No space left on device"},
      {"info to a full device",
       {"info", "DIR/ok.kzd"},
       "/dev/full",
       RLIM_INFINITY,
       "cannot write standard output: No space left on device"},
      {"info --json to a full device",
       {"info", "DIR/ok.kzd", "--json"},
       "/dev/full",
       RLIM_INFINITY,
       "cannot write standard output: No space left on device"},
      {"info --json under a size limit",
       {"info", "DIR/ok.kzd", "--json"},
       "DIR/info.json",
       200,
       "cannot write standard output: File too large"},
      {"a y4m export to a full device",
       {"export", "DIR/ok.kzd", "-o", "-"},
       "/dev/full",
       RLIM_INFINITY,
       "cannot write standard output: No space left on device"},
      {"a y4m export under a size limit",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.y4m"},
       "",
       10000,
       "x.y4m: File too large"},
      {"a uyvy export under a size limit",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.uyvy", "--format", "uyvy"},
       "",
       10000,
       "x.uyvy: File too large"},
      {"a PNG export under a size limit",
       {"export", "DIR/ok.kzd", "-o", "DIR/x%d.png", "--format", "png"},
       "",
       150,
       "File too large"},
      {"a repair under a size limit",
       {"repair", "DIR/ok.kzd", "-o", "DIR/r.kzd"},
       "",
       10000,
       "File too large"},
  };
  for (const OutputCase& c : cases) {
    if (c.output == "/dev/full" && !std::filesystem::exists("/dev/full")) {
      continue;  // not every system has one; the size-limit cases still run
    }
    const Folder folder;
    ASSERT_TRUE(WritePatternFile(folder / "ok.kzd", "64x48", 4));
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
      args.push_back(arg.rfind("DIR/", 0) == 0 ? folder / arg.substr(4) : arg);
    }
    RunOptions options;
    options.output = c.output.rfind("DIR/", 0) == 0 ? folder / c.output.substr(4) : c.output;
    options.file_size_limit = c.file_size_limit;
    const Outcome outcome = Kzd(args, options);
    EXPECT_EQ(outcome.exit_code, 1) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << c.what << ": " << outcome;
  }
}

// A reader of standard output that goes away part way (`| head`, a player
// closed) fails the export with its reason and exit 1, not a silent death
// by SIGPIPE. The reader restores SIGPIPE's default for kzd, which a test
// runner may have ignored.
TEST(OutputErrors, AReaderThatGoesAwayIsReported) {
  const Folder folder;
  // Far more than a pipe holds, so that kzd is still writing when the reader goes.
  ASSERT_TRUE(WritePatternFile(folder / "ok.kzd", "320x240", 20));
  for (const char* format : {"uyvy", "y4m", "matroska"}) {
    const Outcome outcome =
        RunProgram({"perl", "-e",
                    "$SIG{PIPE} = 'DEFAULT'; open(my $out, '-|', @ARGV) or die; read($out, my $bytes, 100); "
                    "close($out); exit($? & 127 ? 128 + ($? & 127) : $? >> 8)",
                    KzdPath(), "export", folder / "ok.kzd", "-o", "-", "--format", format});
    EXPECT_EQ(outcome.exit_code, 1) << format << ": " << outcome;
    EXPECT_NE(outcome.err.find("standard output: Broken pipe"), std::string::npos)
        << format << ": " << outcome;
  }
}

}  // namespace
}  // namespace kzd_test
