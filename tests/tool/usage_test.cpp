// The command line: wrong usage exits 2, failures exit 1 with a message
// naming what failed, and every command explains itself with --help.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "header_crafting.h"
#include "kzd_format.h"
#include "kzd_run.h"

namespace kzd_test {
namespace {

struct CommandCase {
  const char* what;
  std::vector<std::string> args;  // "DIR/" is replaced by a fresh folder
  const char* message;            // a part of what stderr must say
};

std::vector<std::string> InFolder(const std::vector<std::string>& args, const Folder& folder) {
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    out.push_back(arg.rfind("DIR/", 0) == 0 ? folder / arg.substr(4) : arg);
  }
  return out;
}

// A valid small file in the folder, for the commands that read one.
void WriteSmallFile(const Folder& folder) { ASSERT_TRUE(WritePatternFile(folder / "ok.kzd", "8x4", 3)); }

TEST(Usage, WrongUsageExits2WithTheReasonAndTheSynopsis) {
  const std::vector<CommandCase> cases = {
      {"no command", {}, "no command given: the commands are write, info, export, repair and help"},
      {"an unknown command", {"play", "x.kzd"}, "unknown command 'play'"},
      {"a mistyped command", {"wirte", "x.kzd"}, "unknown command 'wirte'; did you mean write?"},
      {"a mistyped tool option", {"--versoin"}, "unknown option --versoin; did you mean --version?"},
      {"a mistyped command option",
       {"write", "DIR/x.kzd", "--sise", "8x4"},
       "unknown option --sise; did you mean --size?"},
      {"an option of another command", {"info", "DIR/ok.kzd", "--rate", "25"}, "unknown option --rate"},
      {"info's frame listing by its older name",
       {"info", "DIR/ok.kzd", "--frames"},
       "unknown option --frames; did you mean --list-frames?"},
      {"help on an unknown command", {"help", "exprot"}, "did you mean export?"},
      {"write without a file", {"write"}, "missing output: the KZD file to create"},
      // ffmpeg's habits: the parser would take -hide_banner for -h and print help.
      {"an ffmpeg option of one dash",
       {"write", "DIR/x.kzd", "--size", "8x4", "-hide_banner"},
       "write: unknown option -hide_banner"},
      {"an ffmpeg option before the output",
       {"write", "-hide_banner", "DIR/x.kzd"},
       "unknown option -hide_banner"},
      {"a long option with one dash",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.y4m", "-frames", "1"},
       "export: unknown option -frames; did you mean --frames?"},
      {"ffmpeg's input option", {"write", "DIR/x.kzd", "-i", "DIR/in.mov"}, "unknown option -i"},
      {"flags run together with a letter that is no flag",
       {"write", "DIR/x.kzd", "--size", "8x4", "-qi"},
       "write: unknown option -qi"},
      {"write without an input",
       {"write", "DIR/x.kzd"},
       "no input given: name PNG files or a pattern such as frame_%04d.png, a video file or - for a "
       "stream, raw frames with --raw WxH FILE, or the test pattern with --pattern bars or --size WxH"},
      {"a pixel format without raw frames",
       {"write", "DIR/x.kzd", "--size", "8x4", "--pix-fmt", "uyvy422"},
       "--pix-fmt"},
      {"a pixel format that raw frames are not read in",
       {"write", "DIR/x.kzd", "--raw", "8x4", "-", "--pix-fmt", "yuv420p"},
       "--pix-fmt: 'yuv420p' is not one of bgra or uyvy422"},
      {"a mistyped codec",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.mkv", "--codec", "ffv2"},
       "--codec: 'ffv2' is not a video encoder of the ffmpeg libraries here (ffmpeg -encoders lists them); "
       "did you mean ffv1?"},
      // hevc is a codec's name, taken for its encoder, which WebM cannot hold.
      {"a codec by its name that the container cannot hold",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.webm", "--codec", "hevc"},
       "--codec: webm cannot hold libx265"},
      {"a mistyped container",
       {"export", "DIR/ok.kzd", "-o", "DIR/x", "--format", "matroxka"},
       "; did you mean matroska?"},
      // Everyday names that the libraries do not take, answered with theirs.
      {"HEVC by its number",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.mkv", "--codec", "h265"},
       "did you mean hevc?"},
      {"x265 without lib",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.mkv", "--codec", "x265"},
       "did you mean libx265?"},
      {"H.264 as AVC", {"export", "DIR/ok.kzd", "-o", "DIR/x.mkv", "--codec", "avc"}, "did you mean h264?"},
      {"QuickTime by name",
       {"export", "DIR/ok.kzd", "-o", "DIR/x", "--format", "quicktime"},
       "did you mean mov?"},
      {"an odd height", {"write", "DIR/x.kzd", "--size", "16x9"}, "odd"},
      {"a size that is not one",
       {"write", "DIR/x.kzd", "--size", "big"},
       "not a size such as 1920x1080, nor ntsc"},
      {"a size too large", {"write", "DIR/x.kzd", "--size", "65536x65536"}, "too large"},
      // Too large is said before odd, and no side overflows on the way.
      {"a size too large with an odd height",
       {"write", "DIR/x.kzd", "--size", "99999999x99999999"},
       "the size 99999999x99999999 is too large: a frame has at most 2147483647 pixels"},
      {"a side of more digits than any integer holds",
       {"write", "DIR/x.kzd", "--size", "2x123456789012345678901234"},
       "is too large"},
      {"a line too long for the plug-in",
       {"write", "DIR/x.kzd", "--size", "1000000000x2"},
       "the width 1000000000 is too large: a line has at most 715827882 pixels"},
      // A mistyped option is named wherever it stands, even where its value
      // would be taken for an input that clashes with another.
      {"a mistyped option after a raw input",
       {"write", "DIR/x.kzd", "--raw", "8x4", "DIR/ok.kzd", "--frmaes", "3"},
       "write: unknown option --frmaes; did you mean --frames?\n"},
      {"a mistyped option before the output",
       {"write", "--frmaes", "3", "DIR/x.kzd"},
       "write: unknown option --frmaes; did you mean --frames?\n"},
      {"a mistyped option with its value after export's output",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.y4m", "--rnage", "1"},
       "export: unknown option --rnage; did you mean --range?\n"},
      {"standard input among PNG files",
       {"write", "DIR/x.kzd", "DIR/a.png", "-"},
       "standard input (-) is read as a video stream when it is the only input, or as raw BGRA frames"},
      {"zero frames",
       {"write", "DIR/x.kzd", "--frames", "0"},
       "--frames: '0' is not a whole number of at least 1"},
      {"frames that are no number", {"write", "DIR/x.kzd", "--frames", "ten"}, "--frames: 'ten' is not"},
      {"an unknown depth", {"write", "DIR/x.kzd", "--depth", "16"}, "--depth: '16' is not one of 24 or 32"},
      {"an unknown pattern", {"write", "DIR/x.kzd", "--pattern", "zebra"}, "--pattern"},
      {"raw without a file", {"write", "DIR/x.kzd", "--raw", "8x4"}, "--raw takes WxH FILE"},
      {"raw and PNG at once",
       {"write", "DIR/x.kzd", "a.png", "--raw", "8x4", "-"},
       "cannot be given together"},
      {"raw with a pattern size",
       {"write", "DIR/x.kzd", "--raw", "8x4", "-", "--size", "8x4"},
       "cannot be given together"},
      {"a PNG pattern of two numbers", {"write", "DIR/x.kzd", "DIR/f%d_%d.png"}, "only one %"},
      {"a PNG pattern with %n", {"write", "DIR/x.kzd", "DIR/f%n%d.png"}, "only one %"},
      {"a PNG pattern with %s", {"write", "DIR/x.kzd", "DIR/f%s.png"}, "integer conversion"},
      {"a PNG pattern numbering folders", {"write", "DIR/x.kzd", "DIR/take%d/f.png"}, "in the file's name"},
      {"write onto its raw input", {"write", "DIR/ok.kzd", "--raw", "8x4", "DIR/ok.kzd"}, "would destroy it"},
      {"write onto its PNG input", {"write", "DIR/ok.kzd", "DIR/ok.kzd"}, "would destroy it"},
      {"info without a file", {"info"}, "missing file"},
      {"a frame limit of 0", {"info", "DIR/ok.kzd", "--max-frame-bytes", "0"}, "at least 1"},
      {"a frame limit in no known unit",
       {"info", "DIR/ok.kzd", "--max-frame-bytes", "2 apples"},
       "not recognized"},
      {"a negative PNG pixel limit", {"write", "DIR/x.kzd", "--max-png-pixels", "-5"}, "at least 1"},
      {"export onto its own file",
       {"export", "DIR/ok.kzd", "-o", "DIR/ok.kzd", "--format", "uyvy"},
       "would destroy it"},
      {"export without -o", {"export", "DIR/ok.kzd"}, "missing --output"},
      {"an unknown format",
       {"export", "DIR/ok.kzd", "-o", "DIR/x", "--format", "bmp"},
       "--format: 'bmp' is not"},
      {"a name of no format", {"export", "DIR/ok.kzd", "-o", "DIR/x.txt"}, "cannot be told from the name"},
      {"a name against --format",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.png", "--format", "y4m"},
       "named as png but --format is y4m"},
      {"PNG to standard output",
       {"export", "DIR/ok.kzd", "-o", "-", "--format", "png"},
       "standard output takes y4m, uyvy or a video container"},
      {"one PNG name for three frames",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.png"},
       "names one file, but 3 frames"},
      {"a rate for raw frames",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.uyvy", "--rate", "25"},
       "describe y4m and video pictures; uyvy"},
      {"a rate of 0",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.y4m", "--rate", "0"},
       "--rate: '0' is not a frame rate"},
      {"a rate over 0", {"export", "DIR/ok.kzd", "-o", "DIR/x.y4m", "--rate", "25/0"}, "--rate: '25/0'"},
      {"an aspect without a ratio",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.y4m", "--sar", "10"},
       "--sar: '10'"},
      {"an unknown field order",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.y4m", "--field-order", "tb"},
       "--field-order: 'tb'"},
      {"a PNG level past 9",
       {"export", "DIR/ok.kzd", "-o", "DIR/f%d.png", "--png-level", "10"},
       "--png-level"},
      {"frames past the end",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.y4m", "--range", "1-3"},
       "the file has 3 frames, 0-2"},
      {"a frame past the end", {"export", "DIR/ok.kzd", "-o", "DIR/x.y4m", "--range", "3"}, "out of range"},
      {"a backward range", {"export", "DIR/ok.kzd", "-o", "DIR/x.y4m", "--range", "2-1"}, "ends before"},
      {"a range that is not one",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.y4m", "--range", "1..2"},
       "not a frame"},
      {"a range given to --frames",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.y4m", "--frames", "0-1"},
       "--frames: '0-1' is a range, not a count of frames; frames 0-1 are chosen with --range 0-1"},
      {"no frames to export", {"export", "DIR/ok.kzd", "-o", "DIR/x.y4m", "--frames", "0"}, "at least 1"},
      {"a start number for y4m",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.y4m", "--start-number", "5"},
       "--start-number numbers the files of a PNG pattern"},
      {"a start number for one PNG name",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.png", "--range", "1", "--start-number", "5"},
       "x.png is none"},
      {"a PNG level for video",
       {"export", "DIR/ok.kzd", "-o", "DIR/x.mkv", "--png-level", "9"},
       "--png-level sets the compression of PNG files; "},
  };
  const Folder folder;
  WriteSmallFile(folder);
  for (const CommandCase& c : cases) {
    const Outcome outcome = Kzd(InFolder(c.args, folder));
    EXPECT_EQ(outcome.exit_code, 2) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find("\nUsage: kzd "), std::string::npos) << c.what << ": " << outcome;
  }
}

// One-letter flags run together, as getopt takes them: -qy is -q -y.
TEST(Usage, OneLetterFlagsRunTogether) {
  const Folder folder;
  WriteSmallFile(folder);
  for (const char* flags : {"-qy", "-yq"}) {
    const Outcome outcome =
        Kzd(InFolder({"write", "DIR/ok.kzd", "--size", "8x4", "--frames", "2", flags}, folder));
    EXPECT_EQ(outcome.exit_code, 0) << flags << ": " << outcome;
    EXPECT_EQ(outcome.out, "") << flags;
  }
}

// PNG's CRC-32 of a chunk's type and data.
std::uint32_t Crc32(const Bytes& bytes, std::size_t begin) {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (std::size_t i = begin; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
  }
  return ~crc;
}

void PutBigEndian(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// A PNG of a few dozen bytes whose header claims an 8-bit RGBA image of
// width x height, with no image data after it.
Bytes PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutBigEndian(png, 13);
  const std::size_t type_at = png.size();
  png.insert(png.end(), {'I', 'H', 'D', 'R'});
  PutBigEndian(png, width);
  PutBigEndian(png, height);
  png.insert(png.end(), {8, 6, 0, 0, 0});
  PutBigEndian(png, Crc32(png, type_at));
  return png;
}

TEST(Usage, FailuresExit1NamingWhatFailed) {
  const std::vector<CommandCase> cases = {
      {"a missing file", {"info", "DIR/none.kzd"}, "none.kzd: cannot open"},
      {"not a KZD file", {"info", "DIR/not.kzd"}, "not a KZD file"},
      {"export of a missing file", {"export", "DIR/none.kzd", "-o", "DIR/x.y4m"}, "none.kzd: cannot open"},
      {"export into a missing folder", {"export", "DIR/ok.kzd", "-o", "DIR/no/x.y4m"}, "cannot create"},
      {"a plug-in that is not there",
       {"write", "DIR/x.kzd", "--size", "8x4", "--plugin", "DIR/none.so"},
       "cannot load the plug-in"},
      {"a plug-in that refuses a frame without calling the writer",
       {"write", "DIR/refused.kzd", "--size", "8x4", "--frames", "2", "--plugin", REFUSING_PLUGIN},
       "refused.kzd: frame 0: VTWrite failed: the plug-in refused the frame without calling the writer; a "
       "8x4 frame "
       "needs 120 bytes of working memory"},
      {"a file the writer cannot create",
       {"write", "DIR/no/x.kzd", "--size", "8x4", "--frames", "1"},
       "failed: BuildKZDFile: '" /* the writer's reason follows the call */},
      {"a missing raw file", {"write", "DIR/x.kzd", "--raw", "8x4", "DIR/none.bgra"}, "none.bgra"},
      {"a missing PNG", {"write", "DIR/x.kzd", "DIR/none.png"}, "none.png"},
      {"no PNG matches", {"write", "DIR/x.kzd", "DIR/none_%04d.png"}, "no file matches"},
      {"a PNG that is not one", {"write", "DIR/x.kzd", "DIR/not.kzd"}, "not.kzd is neither a PNG nor video"},
      {"raw frames given as PNG", {"write", "DIR/x.kzd", "DIR/frames.bgra"}, "read with --raw WxH "},
      {"a sequence of JPEG pictures",
       {"write", "DIR/x.kzd", "DIR/shot_%d.jpg"},
       "shot_1.jpg is not a PNG file: it does not start with PNG's signature; it is a JPEG picture"},
      {"JPEG pictures named one by one",
       {"write", "DIR/x.kzd", "DIR/shot_1.jpg", "DIR/shot_2.jpg"},
       "it is a JPEG picture"},
      {"export of a file with no frame", {"export", "DIR/empty.kzd", "-o", "DIR/x.y4m"}, "holds no frame"},
      {"a PNG header claiming more than its file holds",
       {"write", "DIR/x.kzd", "DIR/huge.png"},
       "more than a file of"},
      {"a PNG over the pixel limit", {"write", "DIR/x.kzd", "DIR/giant.png"}, "more than --max-png-pixels"},
      {"a PNG over a lowered pixel limit",
       {"write", "DIR/x.kzd", "DIR/small.png", "--max-png-pixels", "31"},
       "32 pixels, more than --max-png-pixels 31"},
      {"a frame over --max-frame-bytes",
       {"write", "DIR/x.kzd", "--size", "64x64", "--max-frame-bytes", "15K"},
       "16384 bytes, more than --max-frame-bytes 15360"},
      {"a size the format takes but memory does not",
       {"write", "DIR/x.kzd", "--size", "1x2147483646"},
       "a 1x2147483646 frame takes 8589934584 bytes, more than --max-frame-bytes"},
      // Refused by kind, at once: a pipe is never opened, so nothing waits.
      {"info of a folder", {"info", "DIR/"}, "is a folder, not a KZD file"},
      {"info of a named pipe", {"info", "DIR/pipe.kzd"}, "is a named pipe (FIFO), not a KZD file"},
      {"info of a device", {"info", "/dev/zero"}, "is a device, not a KZD file"},
      {"export of a named pipe", {"export", "DIR/pipe.kzd", "-o", "DIR/x.y4m"}, "is a named pipe (FIFO)"},
      {"repair of a folder", {"repair", "DIR/", "-o", "DIR/x.kzd"}, "is a folder"},
  };
  const Folder folder;
  WriteSmallFile(folder);
  Store(folder / "not.kzd", Bytes(100, 'x'));
  Store(folder / "huge.png", PngHeaderOnly(16000, 16000));
  Store(folder / "giant.png", PngHeaderOnly(30000, 30000));
  Store(folder / "small.png", PngHeaderOnly(8, 4));
  Store(folder / "frames.bgra", Bytes(4 * 8 * 4, 9));
  // A JPEG picture's signature, and bytes enough to be read past PNG's.
  Bytes jpeg(64, 0);
  jpeg[0] = 0xFF;
  jpeg[1] = 0xD8;
  jpeg[2] = 0xFF;
  for (const char* name : {"shot_1.jpg", "shot_2.jpg"}) {
    Store(folder / name, jpeg);
  }
  ASSERT_EQ(mkfifo((folder / "pipe.kzd").c_str(), 0600), 0) << std::strerror(errno);
  // The file header alone, closed with no frame: what a writer closed at once leaves.
  Bytes header = Load(folder / "ok.kzd");
  header.resize(kzd::format::kFileHeaderSize);
  Store(folder / "empty.kzd",
        kzdtest::WithHeader(header, [](kzd::format::FileHeader& h) { h.frame_count = 0; }));
  for (const CommandCase& c : cases) {
    const Outcome outcome = Kzd(InFolder(c.args, folder));
    EXPECT_EQ(outcome.exit_code, 1) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": " << outcome;
  }
}

TEST(Usage, HelpExplainsEveryCommand) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--help"}, "export"},
      {{"help"}, "Usage: kzd COMMAND"},
      {{"write", "--help"}, "--raw"},
      {{"help", "write"}, "--allow-gaps"},
      {{"info", "--help"}, "--json"},
      {{"help", "info"}, "--list-frames"},
      {{"export", "--help"}, "Odd widths"},
      {{"help", "export"}, "720x486 and 720x480 are 30000/1001 frames a second"},
      {{"help", "help"}, "Usage: kzd help [COMMAND]"},
  };
  for (const auto& [args, mentions] : cases) {
    const Outcome outcome = Kzd(args);
    EXPECT_EQ(outcome.exit_code, 0) << outcome;
    EXPECT_NE(outcome.out.find("Usage: kzd"), std::string::npos) << outcome;
    EXPECT_NE(outcome.out.find(mentions), std::string::npos) << outcome;
  }
}

TEST(Usage, VersionNamesTheTool) {
  for (const std::string flag : {"--version", "-V"}) {
    const Outcome outcome = Kzd({flag});
    EXPECT_EQ(outcome.exit_code, 0) << outcome;
    EXPECT_EQ(outcome.out.rfind("kzd ", 0), 0u) << outcome;
    EXPECT_TRUE(outcome.out.size() > 4 && std::isdigit(static_cast<unsigned char>(outcome.out[4])))
        << outcome;
  }
}

// Video is never read from, nor written to, a terminal: the command refuses
// at once with a hint instead of waiting or filling the screen.
TEST(Usage, VideoStreamsOnATerminalAreRefused) {
  const Folder folder;
  WriteSmallFile(folder);
  const struct {
    const char* what;
    std::vector<std::string> args;
    int terminal;
    const char* message;
  } cases[] = {
      {"raw frames from a terminal",
       {"write", folder / "x.kzd", "--raw", "64x64", "-"},
       0,
       "standard input is a terminal"},
      {"y4m onto a terminal", {"export", folder / "ok.kzd", "-o", "-"}, 1, "standard output is a terminal"},
      {"uyvy onto a terminal",
       {"export", folder / "ok.kzd", "-o", "-", "--format", "uyvy"},
       1,
       "standard output is a terminal"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.terminal = c.terminal;
    const Outcome outcome = Kzd(c.args, options);
    EXPECT_EQ(outcome.exit_code, 2) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(" | "), std::string::npos) << c.what << " shows a pipe: " << outcome;
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "x.kzd"));
}

TEST(Info, SummarisesByDefaultAndListsFramesWhenAsked) {
  const Folder folder;
  const std::string kzd = folder / "long.kzd";
  ASSERT_EQ(Kzd({"write", kzd, "--size", "ntsc", "--frames", "30", "-q"}).exit_code, 0);

  const Outcome summary = Kzd({"info", kzd});
  EXPECT_EQ(summary.exit_code, 0) << summary;
  EXPECT_NE(summary.out.find("frames      30, "), std::string::npos) << summary;
  EXPECT_NE(summary.out.find("duration    0:01.001 at 30000/1001 frames a second"), std::string::npos)
      << summary;
  EXPECT_NE(summary.out.find("all 30 frames verify"), std::string::npos) << summary;
  EXPECT_EQ(summary.out.find("checksum"), std::string::npos) << "no frame table: " << summary;

  for (const std::string list : {"--list-frames", "-v"}) {
    const Outcome listed = Kzd({"info", kzd, list});
    EXPECT_EQ(listed.exit_code, 0) << listed;
    std::size_t rows = 0;
    for (std::size_t at = listed.out.find("  ok\n"); at != std::string::npos;
         at = listed.out.find("  ok\n", at + 1)) {
      ++rows;
    }
    EXPECT_EQ(rows, 30u) << list << ": " << listed;
  }

  const Outcome json = Kzd({"info", kzd, "--json"});
  EXPECT_EQ(json.exit_code, 0) << json;
  EXPECT_NE(json.out.find("\"index\": 29,"), std::string::npos) << json;
  EXPECT_NE(json.out.find("\"default_rate\": \"30000/1001\""), std::string::npos) << json;
  EXPECT_NE(json.out.find("\"duration_seconds\": 1.001000,"), std::string::npos) << json;
}

TEST(Info, OneFrameIsCountedInTheSingular) {
  const Folder folder;
  const std::string kzd = folder / "one.kzd";
  const Outcome written = Kzd({"write", kzd, "--size", "8x4", "--frames", "1"});
  EXPECT_NE(written.out.find(": 1 frame of 8x4"), std::string::npos) << written;
  const Outcome info = Kzd({"info", kzd});
  EXPECT_NE(info.out.find("the 1 frame verifies"), std::string::npos) << info;
  const Outcome exported = Kzd({"export", kzd, "-o", folder / "one.y4m"});
  EXPECT_NE(exported.out.find(": 1 frame exported as y4m"), std::string::npos) << exported;
  EXPECT_EQ((written.out + info.out + exported.out).find("1 frames"), std::string::npos);
}

}  // namespace
}  // namespace kzd_test
