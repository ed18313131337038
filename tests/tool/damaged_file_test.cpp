// kzd info on cut, damaged and crafted files: exit 1 with a message that
// says where, or for a never-closed file cut short, the frames before the
// cut; never a crash. The files are small (8x4, two frames) so that every
// offset can be tried.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "header_crafting.h"
#include "kzd_format.h"
#include "kzd_run.h"

namespace kzd_test {
namespace {

namespace format = kzd::format;
using kzdtest::WithHeader;

constexpr std::size_t kRecordBytes = 40 + 2 * 8 * 4 + 8 * 4;
// A closed file ends with the header's copy.
constexpr std::size_t kFileBytes = format::kFileHeaderSize + 2 * kRecordBytes + format::kTrailerSize;

class DamagedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string source = folder_ / "source.kzd";
    ASSERT_TRUE(WritePatternFile(source, "8x4", 2));
    closed_ = Load(source);
    ASSERT_EQ(closed_.size(), kFileBytes);
    // As the writer leaves the file until it closes it: no closed flag, no
    // count, no copy of the header at the end.
    open_ = WithHeader(Bytes(closed_.begin(), closed_.end() - format::kTrailerSize),
                       [](format::FileHeader& header) {
                         header.flags &= ~format::kFlagClosed;
                         header.frame_count = 0;
                       });
  }

  Outcome Info(const Bytes& bytes, const std::vector<std::string>& more = {}) {
    Store(path_, bytes);
    std::vector<std::string> args{"info", path_};
    args.insert(args.end(), more.begin(), more.end());
    return Kzd(args);
  }

  // Exit 1, and the message names the file and a byte offset.
  void ExpectMalformed(const Outcome& info, const std::string& where) {
    EXPECT_EQ(info.exit_code, 1) << where << ": " << info;
    EXPECT_EQ(info.err.rfind("kzd: " + path_ + ": byte ", 0), 0u) << where << ": " << info;
  }

  Folder folder_;
  std::string path_ = folder_ / "damaged.kzd";
  Bytes closed_;
  Bytes open_;
};

TEST_F(DamagedFile, CutAtEveryOffset) {
  for (std::size_t size = 0; size < kFileBytes; ++size) {
    const std::string where = "cut at " + std::to_string(size);
    const Bytes cut_closed(closed_.begin(), closed_.begin() + std::ptrdiff_t(size));
    ExpectMalformed(Info(cut_closed), "closed, " + where);

    if (size > open_.size()) {
      continue;
    }
    const Bytes cut_open(open_.begin(), open_.begin() + std::ptrdiff_t(size));
    const Outcome info = Info(cut_open);
    if (size < format::kFileHeaderSize) {
      ExpectMalformed(info, "never closed, " + where);
      continue;
    }
    EXPECT_EQ(info.exit_code, 0) << where << ": " << info;
    const std::size_t complete = (size - format::kFileHeaderSize) / kRecordBytes;
    const std::size_t dropped = (size - format::kFileHeaderSize) % kRecordBytes;
    const auto count = [](std::size_t n, const std::string& noun) {
      return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
    };
    const std::string state =
        "recovered " + count(complete, "complete frame") + ", " +
        (dropped > 0 ? "dropped the " + count(dropped, "byte") + " of" : "nothing incomplete follows");
    EXPECT_NE(info.out.find(state), std::string::npos) << where << ": " << info;
    const std::string verified = (complete == 1 ? "the " : "all ") + count(complete, "frame") +
                                 (complete == 1 ? " verifies" : " verify");
    EXPECT_NE(info.out.find(verified), std::string::npos) << where << ": " << info;
  }
}

TEST_F(DamagedFile, EveryFlippedByteIsFound) {
  for (std::size_t at = 0; at < kFileBytes; ++at) {
    Bytes flipped = closed_;
    flipped[at] ^= 0x10;
    ExpectMalformed(Info(flipped), "byte " + std::to_string(at) + " flipped");
  }
}

TEST_F(DamagedFile, ADamagedFrameIsShownAndFailsTheFile) {
  Bytes damaged = closed_;
  damaged[format::kFileHeaderSize + kRecordBytes + 40 + 5] ^= 1;  // in frame 1's planes
  // The summary names the damaged frame; the frame list marks it among the others.
  const Outcome summary = Info(damaged);
  ExpectMalformed(summary, "frame 1 damaged");
  EXPECT_NE(summary.err.find("1 of 2 frames fail verification"), std::string::npos) << summary;
  EXPECT_NE(summary.out.find("damaged     frame 1: "), std::string::npos) << summary;
  EXPECT_EQ(summary.out.find("frame 0:"), std::string::npos) << summary;
  for (const char* list : {"--list-frames", "-v"}) {
    const Outcome listed = Info(damaged, {list});
    ExpectMalformed(listed, std::string("frame 1 damaged, ") + list);
    const std::size_t ok = listed.out.find("  ok\n");
    const std::size_t bad = listed.out.find("  DAMAGED: ");
    EXPECT_NE(ok, std::string::npos) << list << ": " << listed;
    EXPECT_NE(bad, std::string::npos) << list << ": " << listed;
    EXPECT_LT(ok, bad) << "frame 0 is listed first: " << listed;
  }
}

// Past the first ten damaged frames the summary names a command that lists
// them all; following it does.
TEST_F(DamagedFile, TheHintPastTenDamagedFramesListsThemAll) {
  constexpr std::size_t kFrames = 12;
  ASSERT_TRUE(WritePatternFile(path_, "8x4", kFrames));
  Bytes damaged = Load(path_);
  for (std::size_t frame = 0; frame < kFrames; ++frame) {
    damaged[format::kFileHeaderSize + frame * kRecordBytes + 40 + 5] ^= 1;  // in its planes
  }
  const Outcome summary = Info(damaged);
  ExpectMalformed(summary, "every frame damaged");
  const std::string hint = "and 2 more (kzd info ";
  const std::size_t at = summary.out.find(hint);
  ASSERT_NE(at, std::string::npos) << summary;
  const std::size_t option = at + hint.size();
  const std::string listing = summary.out.substr(option, summary.out.find(' ', option) - option);
  EXPECT_NE(summary.out.find(listing + " lists every frame)", option), std::string::npos) << summary;
  const Outcome listed = Info(damaged, {listing});
  ExpectMalformed(listed, listing);
  std::size_t lines = 0;
  for (std::size_t line = listed.out.find("  DAMAGED: "); line != std::string::npos;
       line = listed.out.find("  DAMAGED: ", line + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, kFrames) << listing << ": " << listed;
}

struct HeaderCase {
  const char* name;
  std::function<void(format::FileHeader&)> change;
  std::size_t reported_at;  // the byte offset the message names
};

TEST_F(DamagedFile, CraftedHeaderFields) {
  constexpr std::uint32_t kHugeWidth = (1u << 30) - 1;  // valid with height 2: a 6 GB record
  const std::vector<HeaderCase> cases = {
      {"a later version", [](auto& h) { h.version = 4; }, format::kFileVersionAt},
      {"another header size", [](auto& h) { h.header_size = 128; }, format::kFileHeaderSizeAt},
      {"an unknown flag", [](auto& h) { h.flags |= 1u << 8; }, format::kFileFlagsAt},
      {"frames without fields", [](auto& h) { h.flags &= ~format::kFlagFields; }, format::kFileFlagsAt},
      {"width 0", [](auto& h) { h.width = 0; }, format::kFileWidthAt},
      {"an odd height", [](auto& h) { h.height = 5; }, format::kFileWidthAt},
      {"65536 x 65536 pixels", [](auto& h) { h.width = h.height = 65536; }, format::kFileWidthAt},
      {"a record far larger than the file",
       [](auto& h) {
         h.width = kHugeWidth;
         h.height = 2;
       },
       kFileBytes},
      {"more frames than there are", [](auto& h) { h.frame_count = 3; }, kFileBytes},
      {"an absurd frame count", [](auto& h) { h.frame_count = std::uint64_t{1} << 63; }, kFileBytes},
      {"fewer frames than there are", [](auto& h) { h.frame_count = 1; },
       format::kFileHeaderSize + kRecordBytes + format::kTrailerSize},
  };
  for (const HeaderCase& c : cases) {
    const Outcome info = Info(WithHeader(closed_, c.change));
    ExpectMalformed(info, c.name);
    EXPECT_NE(info.err.find("byte " + std::to_string(c.reported_at) + ":"), std::string::npos)
        << c.name << ": " << info;
  }
  const Outcome counted_open = Info(WithHeader(open_, [](auto& h) { h.frame_count = 2; }));
  ExpectMalformed(counted_open, "a count in a file never closed");
}

// What python's json module makes of `kzd info --json`: by default
// "verified frame_count".
std::string ParsedJson(const Outcome& info, const std::string& folder_file,
                       const std::string& shown = "d['verified'], d.get('frame_count')") {
  Store(folder_file, Bytes(info.out.begin(), info.out.end()));
  RunOptions options;
  options.input = folder_file;
  const Outcome parsed = RunProgram(
      {"python3", "-c", "import json, os, sys; d = json.load(sys.stdin); print(" + shown + ")"}, options);
  EXPECT_EQ(parsed.exit_code, 0) << parsed << "\nparsing:\n" << info.out;
  return parsed.out;
}

TEST_F(DamagedFile, InfoJsonIsValidForGoodRecoveredAndBadFiles) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed";
  }
  const std::string json = folder_ / "info.json";
  EXPECT_EQ(ParsedJson(Info(closed_, {"--json"}), json), "True 2\n");
  const Bytes cut_open(open_.begin(), open_.end() - 7);
  EXPECT_EQ(ParsedJson(Info(cut_open, {"--json"}), json), "True 1\n");
  Bytes damaged = closed_;
  damaged.back() ^= 1;
  EXPECT_EQ(ParsedJson(Info(damaged, {"--json"}), json), "False 2\n");
  EXPECT_EQ(ParsedJson(Info(Bytes(10, '"'), {"--json"}), json), "False None\n");
}

// File names are bytes: UTF-8 or not, with quotes or not, the JSON parses
// and names the file.
TEST_F(DamagedFile, InfoJsonNamesAnyFileInValidJson) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed";
  }
  const struct {
    const char* name;
    const char* parsed;                                   // python's repr of the name read back
  } cases[] = {{"caf\xc3\xa9.kzd", "'caf\xc3\xa9.kzd'"},  // UTF-8
               {"caf\xe9.kzd", "'caf\xc3\xa9.kzd'"},      // a Latin-1 byte, read as its code point
               {"say \"hi\" \\.kzd", "'say \"hi\" \\\\.kzd'"}};
  for (const auto& c : cases) {
    const std::string path = folder_ / c.name;
    Store(path, closed_);
    const Outcome info = Kzd({"info", path, "--json"});
    EXPECT_EQ(info.exit_code, 0) << info;
    EXPECT_EQ(ParsedJson(info, folder_ / "info.json", "repr(os.path.basename(d['file']))"),
              std::string(c.parsed) + "\n")
        << c.name;
  }
}

}  // namespace
}  // namespace kzd_test
