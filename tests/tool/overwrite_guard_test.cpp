// Nothing destroyed: every way of pointing an output at a file that exists
// (an input among them) leaves that file as it was unless -y allows it,
// and an output that is an input is refused even then.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kzd_run.h"
#include "support/png_codec.h"

namespace kzd_test {
namespace {

// Folder contents every case starts from: a small KZD file, two PNG frames
// of a sequence, raw frames, an earlier export, and links to some of them.
struct Files {
  explicit Files(const Folder& folder) : folder_(folder) {
    EXPECT_TRUE(WritePatternFile(folder / "ok.kzd", "8x4", 2));
    const Bytes rgba(8 * 4 * 4, 200);
    for (const char* name : {"shot_0001.png", "shot_0002.png"}) {
      kzd_tool::WritePng(folder / name, 8, 4, kzd_tool::PngColour::kRgba, 8, rgba.data(), rgba.size());
    }
    Store(folder / "frames.bgra", Bytes(2 * 8 * 4 * 4, 7));
    Store(folder / "old.y4m", Bytes(10, 'y'));
    Store(folder / "f1.png", Bytes(10, 'p'));
    std::filesystem::create_symlink(folder / "shot_0001.png", folder / "link.kzd");
    std::filesystem::create_hard_link(folder / "ok.kzd", folder / "f0.kzd");
    for (const auto& entry : std::filesystem::directory_iterator(std::string(folder / ""))) {
      before_[entry.path().filename().string()] = Load(entry.path().string());
    }
  }

  // Every file is still there with its bytes, and `absent` are not there.
  void ExpectUntouched(const std::string& what, const std::vector<std::string>& absent = {}) const {
    for (const auto& [name, bytes] : before_) {
      EXPECT_EQ(Load(folder_ / name), bytes) << what << ": " << name << " changed";
    }
    for (const std::string& name : absent) {
      EXPECT_FALSE(std::filesystem::exists(folder_ / name)) << what << ": " << name << " was written";
    }
  }

  const Folder& folder_;
  std::map<std::string, Bytes> before_;
};

struct GuardCase {
  const char* what;
  std::vector<std::string> args;  // "DIR/" is replaced by the folder
  std::string input;              // a file for standard input, "DIR/" too; none when empty
  int exit_code;
  const char* message;
  std::vector<std::string> absent;  // files the refused command must not have written
};

std::string InFolder(const std::string& arg, const Folder& folder) {
  return arg.rfind("DIR/", 0) == 0 ? folder / arg.substr(4) : arg;
}

TEST(OverwriteGuard, RefusedOutputsLeaveEveryFileAsItWas) {
  const std::vector<GuardCase> cases = {
      {"write with the output name forgotten",
       {"write", "DIR/shot_0001.png", "DIR/shot_0002.png"},
       "",
       2,
       "named like an input (.png); the KZD file to write comes first",
       {}},
      {"write with the output name forgotten before a video, even with -y",
       {"write", "DIR/render.mov", "-y"},
       "",
       2,
       "named like a video file (.mov); the KZD file to write comes first",
       {"DIR/render.mov"}},
      {"write over an existing KZD file",
       {"write", "DIR/ok.kzd", "--size", "8x4", "-q"},
       "",
       1,
       "already exists; -y",
       {}},
      {"write over an existing KZD file with -n",
       {"write", "DIR/ok.kzd", "--size", "8x4", "-n"},
       "",
       1,
       "not replaced (-n)",
       {}},
      {"write onto a link to a file of its pattern, even with -y",
       {"write", "DIR/link.kzd", "DIR/shot_%04d.png", "-y"},
       "",
       2,
       "is also an input (it is " /* the expanded file */,
       {}},
      {"write onto its own standard input, even with -y",
       {"write", "DIR/ok.kzd", "--raw", "8x4", "-", "-y"},
       "DIR/ok.kzd",
       2,
       "is also an input (it is standard input)",
       {}},
      {"write onto its raw input through a hard link",
       {"write", "DIR/f0.kzd", "--raw", "8x4", "DIR/ok.kzd", "-y"},
       "",
       2,
       "would destroy it",
       {}},
      {"a PNG export whose frame name is the exported file",
       {"export", "DIR/f0.kzd", "--format", "png", "-o", "DIR/f%d.kzd", "-y"},
       "",
       2,
       "'DIR/f0.kzd' is also an input",
       {"f1.kzd"}},
      {"a PNG export over an existing frame writes none",
       {"export", "DIR/ok.kzd", "--format", "png", "-o", "DIR/f%d.png"},
       "",
       1,
       "'DIR/f1.png' already exists",
       {"f0.png"}},
      {"an export over an existing file",
       {"export", "DIR/ok.kzd", "-o", "DIR/old.y4m"},
       "",
       1,
       "already exists",
       {}},
      {"an export with -n",
       {"export", "DIR/ok.kzd", "-o", "DIR/old.y4m", "-n"},
       "",
       1,
       "not replaced (-n)",
       {}},
      {"a repair onto its input",
       {"repair", "DIR/ok.kzd", "-o", "DIR/f0.kzd", "-y"},
       "",
       2,
       "would destroy it",
       {}},
      {"a repair over an existing file",
       {"repair", "DIR/ok.kzd", "-o", "DIR/old.y4m"},
       "",
       1,
       "already exists",
       {}},
      {"-y and -n at once",
       {"export", "DIR/ok.kzd", "-o", "DIR/old.y4m", "-y", "-n"},
       "",
       2,
       "cannot be given together",
       {}},
  };
  for (const GuardCase& c : cases) {
    const Folder folder;
    const Files files(folder);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
      args.push_back(InFolder(arg, folder));
    }
    RunOptions options;
    options.input = c.input.empty() ? "" : InFolder(c.input, folder);
    const Outcome outcome = Kzd(args, options);
    std::string message = c.message;
    if (message.find("DIR/") != std::string::npos) {
      message.replace(message.find("DIR/"), 4, folder / "");
    }
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(message), std::string::npos) << c.what << ": " << outcome;
    files.ExpectUntouched(c.what, c.absent);
  }
}

TEST(OverwriteGuard, OverwriteReplacesExistingOutputs) {
  const Folder folder;
  const Files files(folder);
  const std::vector<std::vector<std::string>> commands = {
      {"write", folder / "ok.kzd", "--size", "8x4", "--frames", "3", "-q", "-y"},
      {"export", folder / "ok.kzd", "-o", folder / "old.y4m", "--overwrite"},
      {"export", folder / "ok.kzd", "--format", "png", "-o", folder / "f%d.png", "-y"},
  };
  for (const std::vector<std::string>& args : commands) {
    const Outcome outcome = Kzd(args);
    EXPECT_EQ(outcome.exit_code, 0) << args[0] << ": " << outcome;
  }
  const Outcome info = Kzd({"info", folder / "ok.kzd"});
  EXPECT_NE(info.out.find("frames      3,"), std::string::npos) << info;
  EXPECT_NE(Load(folder / "old.y4m"), files.before_.at("old.y4m"));
  EXPECT_EQ(kzd_tool::PngReader(folder / "f1.png").width(), 8u);
}

// On a terminal the user is asked; only a yes replaces the file. `script`
// gives kzd a terminal and types the answer.
TEST(OverwriteGuard, AUserAtATerminalIsAsked) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "script (util-linux) is not installed";
  }
  const struct {
    const char* answer;
    int exit_code;
    bool replaced;
  } cases[] = {{"y\n", 0, true}, {"n\n", 1, false}, {"\n", 1, false}, {"", 1, false}};
  for (const auto& c : cases) {
    const Folder folder;
    const std::string kzd = folder / "take.kzd";
    ASSERT_TRUE(WritePatternFile(kzd, "8x4", 1));
    const Bytes before = Load(kzd);
    Store(folder / "answer", Bytes(c.answer, c.answer + std::strlen(c.answer)));
    RunOptions options;
    options.input = folder / "answer";
    const Outcome asked = RunProgram(
        {"script", "-qec", "'" + KzdPath() + "' write '" + kzd + "' --size 8x4 --frames 2 -q", "/dev/null"},
        options);
    EXPECT_EQ(asked.exit_code, c.exit_code) << "answer '" << c.answer << "': " << asked;
    EXPECT_NE(asked.out.find("already exists. Overwrite? [y/N]"), std::string::npos) << asked;
    EXPECT_EQ(Load(kzd) != before, c.replaced) << "answer '" << c.answer << "'";
  }
}

}  // namespace
}  // namespace kzd_test
