// What kzd write takes in: --frames as a count on every input, sizes by
// name and in either case, numbered PNG sequences with a gap, and input that
// holds no frame at all, which must fail and leave no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kzd_run.h"
#include "random_bytes.h"
#include "support/png_codec.h"

namespace kzd_test {
namespace {

void WritePngs(const Folder& folder, const std::vector<std::string>& names) {
  const Bytes pixels = wirlo_test::RandomBytes(4 * 8 * 4, 5);
  for (const std::string& name : names) {
    kzd_tool::WritePng(folder / name, 8, 4, kzd_tool::PngColour::kRgba, 8, pixels.data(), pixels.size());
  }
}

struct CountCase {
  const char* what;
  std::vector<std::string> input;  // "DIR/" is the folder; "<" reads the raw file from standard input
  const char* frames;              // --frames, or "" for none
  const char* expected_count;
};

TEST(WriteInputs, FramesIsACountOnEveryInput) {
  const std::vector<CountCase> cases = {
      {"the pattern, by default", {}, "", "50"},
      {"the pattern", {}, "3", "3"},
      {"listed PNG files", {"DIR/a_1.png", "DIR/a_2.png", "DIR/a_3.png"}, "2", "2"},
      {"a PNG sequence", {"DIR/a_%d.png"}, "2", "2"},
      {"a PNG sequence, all of it", {"DIR/a_%d.png"}, "", "3"},
      {"a raw file", {"--raw", "8x4", "DIR/in.bgra"}, "2", "2"},
      {"raw frames on standard input", {"--raw", "8x4", "-", "<"}, "1", "1"},
      {"more than there are", {"--raw", "8x4", "DIR/in.bgra"}, "9", "4"},
  };
  const Folder folder;
  WritePngs(folder, {"a_1.png", "a_2.png", "a_3.png"});
  Store(folder / "in.bgra", wirlo_test::RandomBytes(4 * 4 * 8 * 4, 9));
  for (const CountCase& c : cases) {
    std::vector<std::string> args{"write", folder / "out.kzd", "-q", "-y"};
    RunOptions options;
    for (const std::string& arg : c.input) {
      if (arg == "<") {
        options.input = folder / "in.bgra";
      } else {
        args.push_back(arg.rfind("DIR/", 0) == 0 ? folder / arg.substr(4) : arg);
      }
    }
    if (*c.frames != '\0') {
      args.insert(args.end(), {"--frames", c.frames});
    }
    if (c.input.empty()) {
      args.insert(args.end(), {"--size", "8x4"});
    }
    const Outcome written = Kzd(args, options);
    ASSERT_EQ(written.exit_code, 0) << c.what << ": " << written;
    EXPECT_EQ(JsonField(folder / "out.kzd", "frame_count"), c.expected_count) << c.what;
  }
}

TEST(WriteInputs, SizesByNameAndInEitherCase) {
  const struct {
    const char* size;
    const char* width;
    const char* height;
  } cases[] = {{"ntsc", "720", "486"},  {"PAL", "720", "576"}, {"hd1080", "1920", "1080"},
               {"uhd", "3840", "2160"}, {"64X48", "64", "48"}, {"Ntsc", "720", "486"}};
  const Folder folder;
  const std::string kzd = folder / "sized.kzd";
  for (const auto& c : cases) {
    const Outcome written = Kzd({"write", kzd, "--size", c.size, "--frames", "1", "-q", "-y"});
    ASSERT_EQ(written.exit_code, 0) << c.size << ": " << written;
    EXPECT_EQ(JsonField(kzd, "width"), c.width) << c.size;
    EXPECT_EQ(JsonField(kzd, "height"), c.height) << c.size;
  }
  // --raw takes the same names.
  Store(folder / "ntsc.bgra", Bytes(4 * 720 * 486, 7));
  const Outcome raw = Kzd({"write", kzd, "--raw", "NTSC", folder / "ntsc.bgra", "-q", "-y"});
  ASSERT_EQ(raw.exit_code, 0) << raw;
  EXPECT_EQ(JsonField(kzd, "height"), "486");
}

// An odd width loses the last pixel of every line to the pairs of 4:2:2:
// said even with -q, and only then.
TEST(WriteInputs, AnOddWidthIsSaidToLoseItsLastPixel) {
  const Folder folder;
  for (const char* size : {"33x4", "1x2", "32x4"}) {
    const Outcome written = Kzd({"write", folder / "odd.kzd", "--size", size, "--frames", "1", "-q", "-y"});
    ASSERT_EQ(written.exit_code, 0) << size << ": " << written;
    const bool odd = std::string(size) != "32x4";
    EXPECT_EQ(
        written.err.find("an odd width: the last pixel of every line is stored black") != std::string::npos,
        odd)
        << size << ": " << written;
  }
}

TEST(WriteInputs, InputWithNoFrameFailsAndLeavesNoFile) {
  const Folder folder;
  Store(folder / "empty.bgra", {});
  const struct {
    const char* what;
    std::vector<std::string> input;
    const char* message;
  } cases[] = {
      {"empty standard input", {"--raw", "8x4", "-"}, "no frame to write: standard input holds none"},
      {"an empty raw file", {"--raw", "8x4", folder / "empty.bgra"}, "empty.bgra holds none"},
  };
  for (const auto& c : cases) {
    const std::string kzd = folder / "none.kzd";
    std::vector<std::string> args{"write", kzd};
    args.insert(args.end(), c.input.begin(), c.input.end());
    const Outcome written = Kzd(args);
    EXPECT_EQ(written.exit_code, 1) << c.what << ": " << written;
    EXPECT_NE(written.err.find(c.message), std::string::npos) << c.what << ": " << written;
    EXPECT_NE(written.err.find("was not created"), std::string::npos) << c.what << ": " << written;
    EXPECT_FALSE(std::filesystem::exists(kzd)) << c.what;

    // A file already there is not touched either.
    Store(kzd, Bytes{1, 2, 3});
    EXPECT_EQ(Kzd(args).exit_code, 1) << c.what;
    EXPECT_EQ(Load(kzd), (Bytes{1, 2, 3})) << c.what;
    std::filesystem::remove(kzd);
  }
}

TEST(PngSequence, AGapFailsNamingTheMissingFile) {
  const Folder folder;
  WritePngs(folder, {"s_0008.png", "s_0009.png", "s_0011.png", "s_0012.png", "other.png"});
  const std::string kzd = folder / "seq.kzd";
  const std::string pattern = folder / "s_%04d.png";

  const Outcome gap = Kzd({"write", kzd, pattern, "-q"});
  EXPECT_EQ(gap.exit_code, 1) << gap;
  EXPECT_NE(gap.err.find(folder / "s_0010.png" + " is missing: 2 files before it, 2 files from " +
                         folder / "s_0011.png" + " on after it"),
            std::string::npos)
      << gap;
  EXPECT_NE(gap.err.find("--allow-gaps"), std::string::npos) << gap;
  EXPECT_FALSE(std::filesystem::exists(kzd));

  const Outcome allowed = Kzd({"write", kzd, pattern, "--allow-gaps", "-q"});
  EXPECT_EQ(allowed.exit_code, 0) << allowed;
  EXPECT_NE(allowed.err.find("warning: " + folder / "s_0010.png" + " is missing"), std::string::npos)
      << allowed;
  EXPECT_EQ(JsonField(kzd, "frame_count"), "2");

  // A count that ends before the gap never reaches it.
  const Outcome before = Kzd({"write", kzd, pattern, "--frames", "2", "-q", "-y"});
  EXPECT_EQ(before.exit_code, 0) << before;
  EXPECT_EQ(JsonField(kzd, "frame_count"), "2");
}

// Video given as raw frames or among PNG files is named as video, with the
// command that reads it: read as raw frames instead, it would make scrambled
// frames that all verify.
TEST(WriteInputs, VideoIsNamedWithTheCommandThatReadsIt) {
  const Folder folder;
  const std::string y4m_header = "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\nFRAME\n";
  Bytes y4m(y4m_header.begin(), y4m_header.end());
  y4m.resize(4 * 64 * 48 * 2, 0x80);  // two frames' worth of raw bytes at 64x48
  Store(folder / "clip.y4m", y4m);
  Store(folder / "clip.data", y4m);  // the content, not the name, tells
  Bytes mp4 = {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'};
  mp4.resize(4 * 8 * 4 * 2, 0);
  Store(folder / "clip.mp4", mp4);
  const std::string out = folder / "out.kzd";
  WritePngs(folder, {"a.png"});
  const struct {
    const char* what;
    std::vector<std::string> input;  // "<": clip.y4m on standard input
    std::string message;
    int exit_code = 1;  // 2: a command line that mixes video and PNG files
  } cases[] = {
      {"y4m among PNG files",
       {folder / "clip.y4m", folder / "a.png"},
       folder / "clip.y4m" +
           " is y4m video, neither raw frames nor PNG; kzd write reads it as its only input, "
           "as in\n  kzd write " +
           out + " " + folder / "clip.y4m",
       2},
      {"y4m under another name", {folder / "clip.data", folder / "a.png"}, "clip.data is y4m video", 2},
      // Found before frame 0 is written from the PNG file before it.
      {"video after a PNG file",
       {folder / "a.png", folder / "clip.mp4"},
       "among PNG files: " + folder / "clip.mp4" + " is MP4 or QuickTime video",
       2},
      {"y4m as a raw file", {"--raw", "64x48", folder / "clip.y4m"}, "clip.y4m is y4m video, neither raw"},
      {"y4m as raw frames on standard input",
       {"--raw", "64x48", "-", "<"},
       "standard input is y4m video, neither raw frames nor PNG; kzd write reads it as its only input, as "
       "in\n  kzd write " +
           out + " -"},
      {"y4m on standard input, shorter than the frame size given",
       {"--raw", "hd1080", "-", "<"},
       "is y4m video"},
      {"an MP4 file that is not whole",
       {folder / "clip.mp4"},
       "clip.mp4 is MP4 or QuickTime video that the ffmpeg libraries cannot read"},
      {"an MP4 file as raw frames",
       {"--raw", "8x4", folder / "clip.mp4"},
       "clip.mp4 is MP4 or QuickTime video"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"write", out};
    RunOptions options;
    for (const std::string& arg : c.input) {
      if (arg == "<") {
        options.input = folder / "clip.y4m";
      } else {
        args.push_back(arg);
      }
    }
    const Outcome written = Kzd(args, options);
    EXPECT_EQ(written.exit_code, c.exit_code) << c.what << ": " << written;
    EXPECT_NE(written.err.find(c.message), std::string::npos) << c.what << ": " << written;
    EXPECT_EQ(written.err.find("--raw WxH " + folder / ""), std::string::npos) << c.what << ": " << written;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
  }
}

}  // namespace
}  // namespace kzd_test
