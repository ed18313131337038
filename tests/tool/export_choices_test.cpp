// What kzd export decides for the user: the format from the output's name,
// y4m's picture timing and range as ffprobe reads them, PNG frames encoded
// in parallel yet each the same as on its own, progress on a terminal, and
// a failure part way that keeps the frames before it.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "kzd_format.h"
#include "kzd_run.h"

namespace kzd_test {
namespace {

std::string Text(const Bytes& bytes, std::size_t most) {
  return std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(most, bytes.size())));
}

bool HasFfprobe() { return std::system("command -v ffprobe >/dev/null 2>&1") == 0; }

// A small pattern file of `frames` frames in `folder`.
std::string SmallFile(const Folder& folder, const std::string& size, int frames) {
  const std::string kzd = folder / (size + ".kzd");
  EXPECT_TRUE(WritePatternFile(kzd, size, frames));
  return kzd;
}

TEST(ExportFormat, ComesFromTheOutputsName) {
  constexpr std::size_t kUyvyBytes = 3 * 2 * 8 * 4;  // three 8x4 frames
  const struct {
    const char* output;
    std::vector<std::string> more;
    const char* written;  // the file that must appear
    const char* starts;   // how it must start; "" for raw UYVY of kUyvyBytes
  } cases[] = {
      {"a.y4m", {}, "a.y4m", "YUV4MPEG2 W8 H4 "},
      {"a.Y4M", {}, "a.Y4M", "YUV4MPEG2 "},
      {"a.uyvy", {}, "a.uyvy", ""},
      {"a.yuv", {}, "a.yuv", ""},
      {"raw.bin", {"--format", "uyvy"}, "raw.bin", ""},
      {"named.y4m", {"--format", "y4m"}, "named.y4m", "YUV4MPEG2 "},
      {"f_%02d.png", {}, "f_02.png", "\x89PNG"},
      {"one.png", {"--range", "1"}, "one.png", "\x89PNG"},
  };
  const Folder folder;
  const std::string kzd = SmallFile(folder, "8x4", 3);
  for (const auto& c : cases) {
    std::vector<std::string> args{"export", kzd, "-o", folder / c.output, "-q"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Outcome exported = Kzd(args);
    ASSERT_EQ(exported.exit_code, 0) << c.output << ": " << exported;
    const Bytes bytes = Load(folder / c.written);
    if (*c.starts == '\0') {
      EXPECT_EQ(bytes.size(), kUyvyBytes) << c.output;
    } else {
      EXPECT_EQ(Text(bytes, std::string(c.starts).size()), c.starts) << c.output;
    }
  }
  // Standard output takes y4m when nothing else is asked for.
  const Outcome piped = Kzd({"export", kzd, "-o", "-"});
  ASSERT_EQ(piped.exit_code, 0) << piped;
  EXPECT_EQ(piped.out.rfind("YUV4MPEG2 W8 H4 ", 0), 0u)
      << Text(Bytes(piped.out.begin(), piped.out.end()), 60);
}

// The comma-separated fields of a line, sorted: ffprobe prints them in its
// own order.
std::vector<std::string> SortedFields(std::string line) {
  line.erase(line.find_last_not_of('\n') + 1);
  std::vector<std::string> fields;
  for (std::size_t start = 0; start <= line.size();) {
    const std::size_t end = std::min(line.find(',', start), line.size());
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  std::sort(fields.begin(), fields.end());
  return fields;
}

TEST(ExportRange, SelectsTheFramesAsked) {
  constexpr std::size_t kFrameBytes = 2 * 8 * 4;
  const struct {
    std::vector<std::string> selection;
    std::size_t frames;
  } cases[] = {
      {{}, 4},
      {{"--range", "1-"}, 3},
      {{"--range", "3-"}, 1},
      {{"--range", "0-0"}, 1},
      {{"--range", "2"}, 1},
      {{"--range", "1-2"}, 2},
      // --frames counts, from the first frame of the range on.
      {{"--frames", "2"}, 2},
      {{"--frames", "9"}, 4},
      {{"--range", "1-", "--frames", "2"}, 2},
      {{"--range", "3-", "--frames", "2"}, 1},
  };
  const Folder folder;
  const std::string kzd = SmallFile(folder, "8x4", 4);
  for (const auto& c : cases) {
    std::vector<std::string> args{"export", kzd, "-o", folder / "part.uyvy", "-q", "-y"};
    args.insert(args.end(), c.selection.begin(), c.selection.end());
    const Outcome exported = Kzd(args);
    ASSERT_EQ(exported.exit_code, 0) << exported;
    EXPECT_EQ(Load(folder / "part.uyvy").size(), c.frames * kFrameBytes)
        << (c.selection.empty() ? "all" : c.selection.back());
  }
}

struct TimingCase {
  const char* name;
  const char* size;
  std::vector<std::string> options;
  const char* probed;  // ffprobe's r_frame_rate,sample_aspect_ratio,field_order,color_range
};

class Y4mTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(Y4mTiming, FfprobeReadsTheRateAspectFieldOrderAndRange) {
  if (!HasFfprobe()) {
    GTEST_SKIP() << "ffprobe is not installed";
  }
  const TimingCase& c = GetParam();
  const Folder folder;
  const std::string kzd = SmallFile(folder, c.size, 2);
  std::vector<std::string> args{"export", kzd, "-o", folder / "timed.y4m", "-q"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const Outcome exported = Kzd(args);
  ASSERT_EQ(exported.exit_code, 0) << exported;
  const Outcome probe = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=r_frame_rate,sample_aspect_ratio,field_order,color_range", "-of",
                                    "csv=p=0", folder / "timed.y4m"});
  ASSERT_EQ(probe.exit_code, 0) << probe;
  EXPECT_EQ(SortedFields(probe.out), SortedFields(c.probed)) << probe;
}

// The defaults come from the frame size; the options replace them.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Y4mTiming,
    ::testing::Values(TimingCase{"ntsc_486", "720x486", {}, "30000/1001,10:11,tt,tv"},
                      TimingCase{"ntsc_480", "720x480", {}, "30000/1001,10:11,tt,tv"},
                      TimingCase{"pal", "720x576", {}, "25/1,12:11,tt,tv"},
                      TimingCase{"other", "64x48", {}, "25/1,1:1,tt,tv"},
                      TimingCase{"decimal_ntsc_rate_bottom_first",
                                 "64x48",
                                 {"--rate", "29.97", "--field-order", "bb", "--sar", "4:3"},
                                 "30000/1001,4:3,bb,tv"},
                      TimingCase{"fraction_rate_progressive",
                                 "720x486",
                                 {"--rate", "24000/1001", "--field-order", "progressive"},
                                 "24000/1001,10:11,progressive,tv"},
                      TimingCase{
                          "decimal_rate", "64x48", {"--rate", "12.5", "--sar", "1/1"}, "25/2,1:1,tt,tv"}),
    [](const auto& info) { return std::string(info.param.name); });

// The README's conversion of an export, run as the README gives it: y4m
// has no colour matrix, so the pipe must tag its output as BT.601 studio
// range, or HD players decode it as BT.709.
TEST(ReadmePipe, TagsTheConvertedVideoAsBt601StudioRange) {
  if (!HasFfprobe()) {
    GTEST_SKIP() << "ffprobe is not installed";
  }
  const Bytes readme = Load(WIRLO_README);
  const std::string text(readme.begin(), readme.end());
  const std::size_t at = text.find("\nffmpeg -i out.y4m ");
  ASSERT_NE(at, std::string::npos) << "the README has no ffmpeg line converting out.y4m";
  const std::string pipe = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  const Folder folder;
  const std::string kzd = SmallFile(folder, "hd1080", 2);
  ASSERT_EQ(Kzd({"export", kzd, "-o", folder / "out.y4m", "-q"}).exit_code, 0);
  const Outcome converted = RunProgram({"sh", "-c", "cd \"$1\" && " + pipe, "sh", folder / ""});
  ASSERT_EQ(converted.exit_code, 0) << pipe << ": " << converted;
  const Outcome probe = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=color_space,color_primaries,color_transfer,color_range", "-of",
                                    "csv=p=0", folder / "out.mp4"});
  ASSERT_EQ(probe.exit_code, 0) << probe;
  EXPECT_EQ(SortedFields(probe.out), SortedFields("smpte170m,smpte170m,smpte170m,tv"))
      << pipe << ": " << probe;
}

// More frames than are ever in flight at once, so that the queue fills,
// drains and refills.
TEST(PngExport, FramesEncodedTogetherAreEachTheSameAsAlone) {
  constexpr int kFrames = 70;
  const Folder folder;
  const std::string kzd = SmallFile(folder, "16x8", kFrames);
  for (const std::string level : {"0", "3", "9"}) {
    const Outcome all =
        Kzd({"export", kzd, "-o", folder / ("l" + level + "_%d.png"), "--png-level", level, "-q"});
    ASSERT_EQ(all.exit_code, 0) << all;
  }
  for (int frame = 0; frame < kFrames; frame += 23) {
    const std::string alone = folder / ("alone_" + std::to_string(frame) + ".png");
    const Outcome one = Kzd({"export", kzd, "-o", alone, "--range", std::to_string(frame), "-q"});
    ASSERT_EQ(one.exit_code, 0) << one;
    for (const std::string level : {"0", "3", "9"}) {
      EXPECT_EQ(DecodePng(folder / ("l" + level + "_" + std::to_string(frame) + ".png")), DecodePng(alone))
          << "frame " << frame << " at level " << level;
    }
  }
  EXPECT_GT(std::filesystem::file_size(folder / "l0_0.png"), std::filesystem::file_size(folder / "l9_0.png"));
  EXPECT_FALSE(std::filesystem::exists(folder / ("l3_" + std::to_string(kFrames) + ".png")));
}

// The threads of process `pid`, as /proc counts them; -1 when it is gone.
long long Threads(pid_t pid) {
  const Bytes status = Load("/proc/" + std::to_string(pid) + "/status");
  const std::string text(status.begin(), status.end());
  const std::size_t at = text.find("\nThreads:");
  return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + 9);
}

// The encoding workers are one per CPU the export may run on, not one per
// CPU the machine has: so many threads only crowd the CPUs it has.
TEST(PngExport, ItsWorkersAreOnePerCpuItMayUse) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "320x240", 200));
  for (const int cpus : {1, 2}) {
    RunOptions options;
    options.cpus = cpus;
    const pid_t pid = StartKzd(
        {"export", folder / "in.kzd", "-o", folder / "f_%03d.png", "--png-level", "9", "-q", "-y"}, options);
    ASSERT_GT(pid, 0);
    // The workers start before the first frame is written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(folder / "f_000.png") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const long long threads = Threads(pid);
    kill(pid, SIGTERM);
    Wait(pid);
    EXPECT_EQ(threads, 1 + std::min(cpus, CPU_COUNT(&allowed))) << cpus << " CPUs";
    std::filesystem::remove(folder / "f_000.png");
  }
}

// Files are numbered by frame unless --start-number gives the first number;
// either way each file holds its frame.
TEST(PngExport, NumbersFilesByFrameOrFromTheStartNumber) {
  const Folder folder;
  const std::string kzd = SmallFile(folder, "8x4", 4);
  std::vector<Bytes> frames;
  for (int frame = 0; frame < 4; ++frame) {
    const std::string alone = folder / ("alone_" + std::to_string(frame) + ".png");
    ASSERT_EQ(Kzd({"export", kzd, "-o", alone, "--range", std::to_string(frame), "-q"}).exit_code, 0);
    frames.push_back(DecodePng(alone));
  }
  const struct {
    std::vector<std::string> choice;
    std::vector<std::pair<std::string, int>> files;  // each file and the frame it holds
  } cases[] = {
      {{"--range", "1-2"}, {{"n_1.png", 1}, {"n_2.png", 2}}},
      {{"--range", "1-2", "--start-number", "0"}, {{"n_0.png", 1}, {"n_1.png", 2}}},
      {{"--range", "2-", "--start-number", "100"}, {{"n_100.png", 2}, {"n_101.png", 3}}},
      {{"--frames", "2", "--start-number", "7"}, {{"n_7.png", 0}, {"n_8.png", 1}}},
  };
  for (const auto& c : cases) {
    const Folder out;
    std::vector<std::string> args{"export", kzd, "-o", out / "n_%d.png", "-q"};
    args.insert(args.end(), c.choice.begin(), c.choice.end());
    const Outcome exported = Kzd(args);
    ASSERT_EQ(exported.exit_code, 0) << exported;
    const auto written =
        std::distance(std::filesystem::directory_iterator(out / ""), std::filesystem::directory_iterator());
    EXPECT_EQ(std::size_t(written), c.files.size()) << c.choice.back();
    for (const auto& [name, frame] : c.files) {
      EXPECT_EQ(DecodePng(out / name), frames[std::size_t(frame)]) << name << " after " << c.choice.back();
    }
  }
}

TEST(PngExport, ADamagedFrameKeepsTheFramesBeforeItAndNoneAfter) {
  constexpr int kFrames = 6;
  constexpr int kDamaged = 4;
  constexpr std::size_t kRecordBytes = 40 + 2 * 8 * 4 + 8 * 4;
  const Folder folder;
  const std::string kzd = SmallFile(folder, "8x4", kFrames);
  Bytes bytes = Load(kzd);
  bytes[kzd::format::kFileHeaderSize + kDamaged * kRecordBytes + 40 + 3] ^= 1;  // in its planes
  Store(kzd, bytes);
  const Outcome exported = Kzd({"export", kzd, "-o", folder / "f_%d.png"});
  EXPECT_EQ(exported.exit_code, 1) << exported;
  for (int frame = 0; frame < kFrames; ++frame) {
    EXPECT_EQ(std::filesystem::exists(folder / ("f_" + std::to_string(frame) + ".png")), frame < kDamaged)
        << "frame " << frame << ": " << exported;
  }
}

// Each PNG is written under a temporary name and renamed once whole: a
// size limit (as a full disk) leaves no part of a picture, and nothing of
// the temporaries is left either way.
TEST(PngExport, AFailedWriteLeavesNoPartOfAPicture) {
  const Folder folder;
  const std::string kzd = SmallFile(folder, "64x48", 4);
  const auto files = [&folder] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  RunOptions limited;
  limited.file_size_limit = 150;
  const Outcome failed = Kzd({"export", kzd, "-o", folder / "x%d.png"}, limited);
  EXPECT_EQ(failed.exit_code, 1) << failed;
  EXPECT_NE(failed.err.find("cannot write " + folder / "x0.png" + ": File too large"), std::string::npos)
      << failed;
  EXPECT_EQ(files(), std::vector<std::string>{"64x48.kzd"});

  const Outcome exported = Kzd({"export", kzd, "-o", folder / "x%d.png", "-q"});
  EXPECT_EQ(exported.exit_code, 0) << exported;
  EXPECT_EQ(files(), (std::vector<std::string>{"64x48.kzd", "x0.png", "x1.png", "x2.png", "x3.png"}));
}

// A PNG written over a link goes to the file the link names, and the link
// stays; a file replaced keeps its permissions. No temporary is left.
TEST(PngExport, ReplacingAFileKeepsItsLinkAndItsMode) {
  namespace fs = std::filesystem;
  const Folder folder;
  const std::string kzd = SmallFile(folder, "8x4", 1);
  const Outcome alone = Kzd({"export", kzd, "-o", folder / "alone.png", "-q"});
  ASSERT_EQ(alone.exit_code, 0) << alone;
  fs::create_directory(folder / "sub");
  Store(folder / "sub/real.png", Bytes(10, 'p'));
  fs::create_symlink("sub/real.png", folder / "link.png");  // relative to the link's folder
  Store(folder / "private.png", Bytes(10, 'p'));
  fs::permissions(folder / "private.png", fs::perms::owner_read | fs::perms::owner_write);

  for (const char* name : {"link.png", "private.png"}) {
    const Outcome exported = Kzd({"export", kzd, "-o", folder / name, "-y", "-q"});
    EXPECT_EQ(exported.exit_code, 0) << name << ": " << exported;
  }
  EXPECT_TRUE(fs::is_symlink(folder / "link.png"));
  EXPECT_EQ(DecodePng(folder / "sub/real.png"), DecodePng(folder / "alone.png"));
  EXPECT_EQ(DecodePng(folder / "private.png"), DecodePng(folder / "alone.png"));
  EXPECT_EQ(fs::status(folder / "private.png").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  for (const std::string dir : {"", "sub"}) {
    for (const auto& entry : fs::directory_iterator(folder / dir)) {
      EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
    }
  }
}

TEST(Export, ShowsProgressOnATerminalUnlessQuiet) {
  const Folder folder;
  const std::string kzd = SmallFile(folder, "8x4", 3);
  RunOptions terminal;
  terminal.terminal = 2;
  for (const std::string output : {"p.y4m", "p_%d.png"}) {
    const Outcome shown = Kzd({"export", kzd, "-o", folder / output}, terminal);
    EXPECT_EQ(shown.exit_code, 0) << shown;
    EXPECT_NE(shown.err.find("frame 3 of 3"), std::string::npos) << output << ": " << shown;
    EXPECT_NE(shown.out.find("3 frames exported"), std::string::npos) << output << ": " << shown;

    const Outcome quiet = Kzd({"export", kzd, "-o", folder / output, "--quiet", "-y"}, terminal);
    EXPECT_EQ(quiet.exit_code, 0) << quiet;
    EXPECT_EQ(quiet.err, "") << output;
    EXPECT_EQ(quiet.out, "") << output;
  }
}

}  // namespace
}  // namespace kzd_test
