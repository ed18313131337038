// The lossless archive comes back exact: a KZD file exported to a 4:2:2
// studio-range format (FFV1 in Matroska, y4m, raw UYVY) and written again
// is the same file, byte for byte, frames, alpha and timing alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kzd_run.h"

namespace kzd_test {
namespace {

TEST(ExactImport, AnExportWrittenAgainIsTheSameFile) {
  const struct {
    const char* what;
    const char* size;
    const char* depth;  // y4m and raw UYVY carry no alpha
    std::vector<std::string> exported;
    std::vector<std::string> written;  // OUT is the export, "<" it on standard input
  } cases[] = {
      {"FFV1 in Matroska, with alpha", "64x48", "32", {"-o", "OUT.mkv"}, {"OUT.mkv"}},
      {"FFV1 of an odd width", "63x48", "32", {"-o", "OUT.mkv"}, {"OUT.mkv"}},
      {"Matroska through a pipe", "64x48", "32", {"-o", "OUT.mkv"}, {"-", "<"}},
      {"y4m", "64x48", "24", {"-o", "OUT.y4m"}, {"OUT.y4m", "--depth", "24"}},
      {"y4m of an odd width", "63x48", "24", {"-o", "OUT.y4m"}, {"OUT.y4m", "--depth", "24"}},
      // Raw frames carry no timing, so it is given again.
      {"raw UYVY of an odd width",
       "63x48",
       "24",
       {"-o", "OUT.uyvy"},
       {"--raw", "63x48", "OUT.uyvy", "--pix-fmt", "uyvy422", "--depth", "24", "--rate", "30000/1001",
        "--sar", "10:11", "--field-order", "bb"}},
  };
  const Folder folder;
  for (const auto& c : cases) {
    const std::string original = folder / "original.kzd";
    const Outcome made = Kzd({"write", original, "--size", c.size, "--frames", "3", "--depth", c.depth,
                              "--rate", "30000/1001", "--sar", "10:11", "--field-order", "bb", "-q", "-y"});
    ASSERT_EQ(made.exit_code, 0) << c.what << ": " << made;
    std::string exported;
    std::vector<std::string> args{"export", original, "-q", "-y"};
    for (const std::string& arg : c.exported) {
      args.push_back(arg.rfind("OUT", 0) == 0 ? exported = folder / ("export" + arg.substr(3)) : arg);
    }
    const Outcome out = Kzd(args);
    ASSERT_EQ(out.exit_code, 0) << c.what << ": " << out;
    const std::string again = folder / "again.kzd";
    args = {"write", again, "-y"};
    RunOptions options;
    for (const std::string& arg : c.written) {
      if (arg == "<") {
        options.input = exported;
      } else {
        args.push_back(arg.rfind("OUT", 0) == 0 ? exported : arg);
      }
    }
    const Outcome in = Kzd(args, options);
    ASSERT_EQ(in.exit_code, 0) << c.what << ": " << in;
    EXPECT_NE(in.out.find("the 4:2:2 planes stored as they came"), std::string::npos) << c.what << ": " << in;
    EXPECT_TRUE(Load(again) == Load(original)) << c.what;
  }
}

// kzd reads its own y4m itself, and a damaged or cut one keeps the frames
// before the damage and fails naming it.
TEST(ExactImport, ADamagedY4mKeepsTheFramesBeforeIt) {
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "original.kzd", "8x4", 3));
  const Outcome exported = Kzd({"export", folder / "original.kzd", "-o", folder / "whole.y4m", "-q"});
  ASSERT_EQ(exported.exit_code, 0) << exported;
  const Bytes whole = Load(folder / "whole.y4m");
  const std::size_t frame_bytes = 6 + 2 * 8 * 4;  // FRAME\n, Y, Cb and Cr
  const std::size_t first = whole.size() - 3 * frame_bytes;
  const struct {
    const char* what;
    std::size_t keep;       // bytes of the file kept
    std::size_t marker_at;  // a byte of frame 2's FRAME replaced; 0 for none
    const char* message;
  } cases[] = {
      {"cut inside frame 2's samples", first + 2 * frame_bytes + 10, 0,
       "frame 2: the file ends inside it, 4 of 64 bytes (cut short)"},
      {"cut inside frame 2's FRAME line", first + 2 * frame_bytes + 3, 0,
       "frame 2: the file ends inside its FRAME line (cut short)"},
      {"frame 2 not starting with FRAME", whole.size(), first + 2 * frame_bytes + 1,
       "frame 2 does not start with FRAME: the file is damaged here"},
  };
  for (const auto& c : cases) {
    Bytes damaged(whole.begin(), whole.begin() + long(c.keep));
    if (c.marker_at != 0) {
      damaged[c.marker_at] = 'X';
    }
    Store(folder / "damaged.y4m", damaged);
    const Outcome written = Kzd({"write", folder / "out.kzd", folder / "damaged.y4m", "-q", "-y"});
    EXPECT_EQ(written.exit_code, 1) << c.what << ": " << written;
    EXPECT_NE(written.err.find(c.message), std::string::npos) << c.what << ": " << written;
    EXPECT_EQ(JsonField(folder / "out.kzd", "frame_count"), "2") << c.what;
  }
}

// 4:2:2 in studio range from ffmpeg, BT.601 or no matrix tagged, is stored
// as ffmpeg's own UYVY of it: the samples as they are, in the file's order.
TEST(ExactImport, StudioRange422IsStoredAsItsSamples) {
  const struct {
    const char* what;
    std::vector<std::string> encoding;
    const char* name;
  } cases[] = {
      {"FFV1 with alpha, tagged BT.601",
       {"-pix_fmt", "yuva422p", "-colorspace", "smpte170m", "-c:v", "ffv1"},
       "a.mkv"},
      {"y4m", {"-pix_fmt", "yuv422p"}, "b.y4m"},
      {"y4m of an odd width", {"-vf", "crop=63:48:0:0", "-pix_fmt", "yuv422p"}, "c.y4m"},
  };
  const Folder folder;
  for (const auto& c : cases) {
    const std::string input = folder / c.name;
    std::vector<std::string> make{
        "ffmpeg",
        "-nostdin",
        "-v",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        "testsrc2=s=64x48:r=25:d=0.2,format=rgba,geq=r='X*4':g='Y*5':b='(X+Y)*2':a='X*3+Y'"};
    make.insert(make.end(), c.encoding.begin(), c.encoding.end());
    make.push_back(input);
    const Outcome made = RunProgram(make);
    ASSERT_EQ(made.exit_code, 0) << c.what << ": " << made;
    const Outcome direct = Kzd({"write", folder / "direct.kzd", input, "--depth", "24", "-q", "-y"});
    ASSERT_EQ(direct.exit_code, 0) << c.what << ": " << direct;
    const Outcome uyvy = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", input, "-pix_fmt",
                                     "uyvy422", "-f", "rawvideo", folder / "frames.uyvy"});
    ASSERT_EQ(uyvy.exit_code, 0) << c.what << ": " << uyvy;
    // JSON strings come quoted.
    const auto field = [&](const char* name) {
      const std::string text = JsonField(folder / "direct.kzd", name);
      return text.size() >= 2 && text.front() == '"' ? text.substr(1, text.size() - 2) : text;
    };
    const std::string size = field("width") + "x" + field("height");
    const Outcome piped = Kzd({"write", folder / "piped.kzd", "--raw", size, folder / "frames.uyvy",
                               "--pix-fmt", "uyvy422", "--depth", "24", "--rate", field("rate"), "--sar",
                               field("sar"), "--field-order", field("field_order"), "-q", "-y"});
    ASSERT_EQ(piped.exit_code, 0) << c.what << ": " << piped;
    EXPECT_TRUE(Load(folder / "direct.kzd") == Load(folder / "piped.kzd")) << c.what;
  }
}

}  // namespace
}  // namespace kzd_test
