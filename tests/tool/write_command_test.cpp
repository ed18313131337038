// What kzd write and export do around the frames: which libraries they
// load, how many threads a write takes, what the summary says of the
// timing, and where the ffmpeg libraries' own lines go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kzd_run.h"
#include "random_bytes.h"

namespace kzd_test {
namespace {

// kzd beside a video module that fails every load, as one of another build
// does: a command that loads it fails saying so.
std::string KzdWithoutVideoModule(const Folder& folder) {
  std::filesystem::create_directories(folder / "bin");
  std::filesystem::create_directories(folder / "lib/kzd");
  std::filesystem::copy_file(KzdPath(), folder / "bin/kzd");
  std::filesystem::permissions(folder / "bin/kzd", std::filesystem::perms::owner_all);
  std::filesystem::copy_file(STALE_VIDEO_MODULE, folder / "lib/kzd/video.so");
  return folder / "bin/kzd";
}

TEST(VideoModule, OnlyCommandsOnVideoLoadIt) {
  const Folder folder;
  const std::string kzd = KzdWithoutVideoModule(folder);
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "8x4", 2));
  Store(folder / "in.bgra", wirlo_test::RandomBytes(4 * 8 * 4 * 2, 3));
  const struct {
    const char* what;
    std::vector<std::string> args;  // "DIR/" is the folder
  } cases[] = {
      {"raw frames into a file named without .kzd", {"write", "DIR/out.data", "--raw", "8x4", "DIR/in.bgra"}},
      {"raw frames into a device", {"write", "/dev/null", "--raw", "8x4", "DIR/in.bgra"}},
      {"the pattern", {"write", "DIR/out.kzd", "--size", "8x4", "--frames", "1"}},
      {"a uyvy export to a name without an extension",
       {"export", "DIR/in.kzd", "-o", "DIR/x1", "--format", "uyvy"}},
      {"a y4m export given its format", {"export", "DIR/in.kzd", "-o", "DIR/x.out", "--format", "y4m"}},
      {"a uyvy export", {"export", "DIR/in.kzd", "-o", "DIR/x.uyvy"}},
      // kzd reads its own 4:2:2 y4m itself.
      {"a y4m export written back", {"write", "DIR/back.kzd", "DIR/x.out"}},
      {"info", {"info", "DIR/in.kzd"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{kzd};
    for (const std::string& arg : c.args) {
      args.push_back(arg.rfind("DIR/", 0) == 0 ? folder / arg.substr(4) : arg);
    }
    if (args[1] == "write") {
      args.insert(args.end(), {"--plugin", WIRLO_PLUGIN, "-q", "-y"});
    }
    const Outcome outcome = RunProgram(args);
    EXPECT_EQ(outcome.exit_code, 0) << c.what << ": " << outcome;
  }
  // The module is what the video commands use, so this kzd fails them.
  const Outcome video = RunProgram({kzd, "export", folder / "in.kzd", "-o", folder / "x.mkv"});
  EXPECT_EQ(video.exit_code, 1) << video;
  EXPECT_NE(video.err.find("video.so is from another build of kzd"), std::string::npos) << video;
}

// The threads of process `pid` now.
std::set<std::string> Threads(pid_t pid) {
  std::set<std::string> threads;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    threads.insert(entry.path().filename().string());
  }
  return threads;
}

// One reader thread for the whole run, not one for every frame: the
// threads seen while frames arrive one by one are the main one and one more.
TEST(WriteThreads, OneReaderForTheWholeRun) {
  const Folder folder;
  const std::string fifo = folder / "frames.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const pid_t pid = StartKzd({"write", folder / "out.kzd", "--raw", "8x4", fifo, "-q"});
  ASSERT_GT(pid, 0);
  const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const Bytes frame = wirlo_test::RandomBytes(4 * 8 * 4, 5);
  std::set<std::string> seen;
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(write(fd, frame.data(), frame.size()), ssize_t(frame.size())) << std::strerror(errno);
    // Long enough for the frame to be written and the next read to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const std::set<std::string> now = Threads(pid);
    seen.insert(now.begin(), now.end());
  }
  close(fd);
  const Outcome outcome = Wait(pid);
  ASSERT_EQ(outcome.exit_code, 0) << outcome;
  EXPECT_EQ(JsonField(folder / "out.kzd", "frame_count"), "6");
  EXPECT_LE(seen.size(), 2U) << "threads seen: " << seen.size();
}

TEST(WriteSummary, SaysTheTimingStoredAndWhereItCameFrom) {
  const Folder folder;
  const std::string y4m_header = "YUV4MPEG2 W8 H4 F30000:1001 Ib A10:11 C444\nFRAME\n";
  Bytes y4m(y4m_header.begin(), y4m_header.end());
  y4m.resize(y4m.size() + 3 * 8 * 4, 0x80);
  Store(folder / "in.y4m", y4m);
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* summary;  // the line after the count
  } cases[] = {
      {"nothing given",
       {"--size", "8x4", "--frames", "1"},
       "  rate 25 (not stored: the 8x4 default), aspect 1:1 (not stored: the 8x4 default), field order tt "
       "(not stored: the 8x4 default)\n"},
      {"the pattern asked for by name",
       {"--pattern", "bars", "--frames", "1"},
       "  rate 25 (not stored: the 1920x1080 default), aspect 1:1 (not stored: the 1920x1080 default), field "
       "order tt (not stored: the 1920x1080 default)\n"},
      {"options",
       {"--size", "720x486", "--frames", "1", "--rate", "24", "--field-order", "bb"},
       "  rate 24 (--rate), aspect 10:11 (not stored: the 720x486 default), field order bb "
       "(--field-order)\n"},
      {"the stream's, one part replaced",
       {folder / "in.y4m", "--sar", "1:1"},
       "  rate 30000/1001 (the input's), aspect 1:1 (--sar), field order bb (the input's)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"write", folder / "out.kzd", "-y"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome outcome = Kzd(args);
    ASSERT_EQ(outcome.exit_code, 0) << c.what << ": " << outcome;
    const std::size_t line = outcome.out.find('\n');
    ASSERT_NE(line, std::string::npos) << c.what << ": " << outcome;
    EXPECT_EQ(outcome.out.substr(line + 1), c.summary) << c.what;
  }
}

// ffmpeg's own names for containers and codecs.
TEST(VideoOut, TakesFfmpegNames) {
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "64x48", 2));
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* probed;  // ffprobe's format and codec names
  } cases[] = {
      {"a container by its extension", {"-o", "DIR/x", "--format", "mkv"}, "matroska,webm ffv1"},
      {"a codec for its preferred encoder",
       {"-o", "DIR/x.mp4", "--codec", "h264"},
       "mov,mp4,m4a,3gp,3g2,mj2 h264"},
      {"a codec in WebM", {"-o", "DIR/x.webm", "--codec", "vp9"}, "matroska,webm vp9"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"export", folder / "in.kzd", "-q", "-y"};
    std::string output;
    for (const std::string& arg : c.args) {
      args.push_back(arg.rfind("DIR/", 0) == 0 ? folder / arg.substr(4) : arg);
      output = arg.rfind("DIR/", 0) == 0 ? args.back() : output;
    }
    const Outcome outcome = Kzd(args);
    ASSERT_EQ(outcome.exit_code, 0) << c.what << ": " << outcome;
    const Outcome probe =
        RunProgram({"ffprobe", "-v", "error", "-show_entries", "format=format_name:stream=codec_name", "-of",
                    "default=nw=1:nk=1", output});
    std::istringstream lines(probe.out);
    std::string codec;
    std::string format;
    std::getline(lines, codec);
    std::getline(lines, format);
    EXPECT_EQ(format + " " + codec, c.probed) << c.what << ": " << probe;
  }
}

// The libraries' lines are kzd's and follow -q and -v: their errors by
// default (Matroska's "File ended prematurely" for a cut file), none with
// -q, their notes (libx264's start-up) only with -v. Encoders that print
// their own lines are held to the same.
TEST(VideoOut, LibraryLinesFollowQuietAndVerbose) {
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "64x48", 5));
  ASSERT_TRUE(WritePatternFile(folder / "tall.kzd", "64x64", 5));  // SVT-AV1's least height
  ASSERT_EQ(Kzd({"export", folder / "in.kzd", "-o", folder / "in.mkv", "-q"}).exit_code, 0);
  Bytes cut = Load(folder / "in.mkv");
  cut.resize(cut.size() * 6 / 10);
  Store(folder / "cut.mkv", cut);
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* line;  // a part of a line from the libraries; "" for none
  } cases[] = {
      {"an error, by default", {"write", "DIR/out.kzd", "DIR/cut.mkv"}, "kzd: [matroska,webm @"},
      {"an error, with -q", {"write", "DIR/out.kzd", "DIR/cut.mkv", "-q"}, ""},
      {"a note, by default", {"export", "DIR/in.kzd", "-o", "DIR/x.mp4"}, ""},
      {"a note, with -v", {"export", "DIR/in.kzd", "-o", "DIR/x.mp4", "-v"}, "kzd: [libx264 @"},
      {"a note, with -q", {"export", "DIR/in.kzd", "-o", "DIR/x.mp4", "-q"}, ""},
      // libx265 prints its own lines, past the libraries' log.
      {"an encoder's own notes, by default",
       {"export", "DIR/in.kzd", "-o", "DIR/x.mp4", "--codec", "hevc"},
       ""},
      {"an encoder's own notes, with -q",
       {"export", "DIR/in.kzd", "-o", "DIR/x.mp4", "--codec", "hevc", "-q"},
       ""},
      {"another encoder's own notes, by default",
       {"export", "DIR/tall.kzd", "-o", "DIR/x.mkv", "--codec", "libsvtav1"},
       ""},
      {"another encoder's own notes, with -q",
       {"export", "DIR/tall.kzd", "-o", "DIR/x.mkv", "--codec", "libsvtav1", "-q"},
       ""},
  };
  for (const auto& c : cases) {
#if defined(__SANITIZE_ADDRESS__)
    // libx265 leaks at exit, which the leak checker would report instead.
    if (std::find(c.args.begin(), c.args.end(), "hevc") != c.args.end()) {
      continue;
    }
#endif
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
      args.push_back(arg.rfind("DIR/", 0) == 0 ? folder / arg.substr(4) : arg);
    }
    args.push_back("-y");
    const Outcome outcome = Kzd(args);
    EXPECT_NE(outcome.exit_code, 2) << c.what << ": " << outcome;
    std::string from_libraries;
    std::istringstream lines(outcome.err);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(line.rfind("kzd", 0) == 0 || line.rfind("  ", 0) == 0) << c.what << ": " << line;
      from_libraries += line.rfind("kzd: [", 0) == 0 ? line + "\n" : "";
    }
    if (*c.line == '\0') {
      EXPECT_EQ(from_libraries, "") << c.what;
    } else {
      EXPECT_NE(from_libraries.find(c.line), std::string::npos) << c.what << ": " << outcome;
    }
  }
}

}  // namespace
}  // namespace kzd_test
