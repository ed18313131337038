// Damage confined to its frame: export stops at a damaged frame by default,
// or leaves it out, or repeats the frame before it; repair copies every
// frame that verifies into a closed file and lists the rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "header_crafting.h"
#include "kzd_format.h"
#include "kzd_run.h"

namespace kzd_test {
namespace {

namespace format = kzd::format;

constexpr std::size_t kFrames = 4;
constexpr std::size_t kUyvyFrameBytes = 2 * 8 * 4;
constexpr std::size_t kRecordBytes = format::kRecordHeaderSize + 3 * 8 * 4;

// Where in a record a byte is flipped: in its planes, the record header
// still checks out and only the payload checksum fails; in its header, the
// reader cannot trust the record's own fields and goes by its position.
enum class Damage { kPlanes, kRecordHeader };

class DamagedFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WritePatternFile(source_, "8x4", kFrames));
    const Outcome exported = Kzd({"export", source_, "-o", folder_ / "all.uyvy", "--format", "uyvy"});
    ASSERT_EQ(exported.exit_code, 0) << exported;
    all_uyvy_ = Load(folder_ / "all.uyvy");
    ASSERT_EQ(all_uyvy_.size(), kFrames * kUyvyFrameBytes);
  }

  // The source with one byte of each of `frames`' records flipped.
  std::string Damaged(const std::set<std::size_t>& frames, Damage where = Damage::kPlanes) {
    Bytes bytes = Load(source_);
    const std::size_t in_record =
        where == Damage::kPlanes ? format::kRecordHeaderSize + 3 : format::kRecordTagAt;
    for (const std::size_t frame : frames) {
      bytes[format::kFileHeaderSize + frame * kRecordBytes + in_record] ^= 0x40;
    }
    const std::string path = folder_ / "damaged.kzd";
    Store(path, bytes);
    return path;
  }

  // The UYVY bytes of the source's frames in the order given.
  Bytes Frames(const std::vector<std::size_t>& order) const {
    Bytes out;
    for (const std::size_t frame : order) {
      const auto begin = all_uyvy_.begin() + std::ptrdiff_t(frame * kUyvyFrameBytes);
      out.insert(out.end(), begin, begin + std::ptrdiff_t(kUyvyFrameBytes));
    }
    return out;
  }

  Folder folder_;
  std::string source_ = folder_ / "source.kzd";
  Bytes all_uyvy_;
};

struct ExportCase {
  const char* what;
  std::set<std::size_t> damaged;
  std::vector<std::string> more;
  int exit_code;
  std::vector<std::size_t> exported;  // the source frames the output holds, in order
  const char* message;                // a part of stderr
  Damage where = Damage::kPlanes;
};

TEST_F(DamagedFrames, ExportStopsSkipsOrRepeats) {
  const std::vector<ExportCase> cases = {
      {"stops at the damaged frame", {2}, {}, 1, {0, 1}, "the export stopped at frame 2, after 2 frames"},
      {"stops at a damaged first frame", {0}, {}, 1, {}, "stopped at frame 0, after 0 frames"},
      {"leaves it out", {2}, {"--skip-damaged"}, 0, {0, 1, 3}, "kzd: frame 2 left out: "},
      {"repeats the frame before it",
       {2},
       {"--repeat-previous"},
       0,
       {0, 1, 1, 3},
       "kzd: frame 2 repeats the frame before it: "},
      {"repeats the last good frame twice",
       {1, 2},
       {"--repeat-previous"},
       0,
       {0, 0, 0, 3},
       "frame 2 repeats the frame before it"},
      {"has nothing to repeat before the first good frame",
       {0},
       {"--repeat-previous"},
       0,
       {1, 2, 3},
       "frame 0 left out (no good frame before it to repeat)"},
      {"does not care about damage past the frames asked for", {3}, {"--frames", "3"}, 0, {0, 1, 2}, ""},
      {"stops at a damaged record header",
       {1},
       {},
       1,
       {0},
       "the record header is damaged",
       Damage::kRecordHeader},
      {"leaves out a frame whose record header is damaged",
       {1},
       {"--skip-damaged"},
       0,
       {0, 2, 3},
       "frame 1 left out",
       Damage::kRecordHeader},
      {"reads past a damaged record header outside the range",
       {3},
       {"--range", "0-2"},
       0,
       {0, 1, 2},
       "",
       Damage::kRecordHeader},
  };
  for (const ExportCase& c : cases) {
    const std::string out = folder_ / "out.uyvy";
    std::filesystem::remove(out);
    std::vector<std::string> args{"export", Damaged(c.damaged, c.where), "-o", out, "--format", "uyvy"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Outcome outcome = Kzd(args);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": " << outcome;
    EXPECT_EQ(Load(out), Frames(c.exported)) << c.what;
  }
}

// An export with no good frame to give fails and writes nothing, whatever
// the policy: no empty container, a file it would replace kept, and no
// byte to standard output.
TEST_F(DamagedFrames, AnExportWithNoGoodFrameWritesNothing) {
  const struct {
    const char* what;
    std::set<std::size_t> damaged;
    std::vector<std::string> more;
    const char* message;
  } cases[] = {
      {"stopping at the first frame", {0}, {}, "stopped at frame 0, after 0 frames"},
      {"skipping every frame", {0, 1, 2, 3}, {"--skip-damaged"}, "all 4 frames asked for are damaged"},
      {"repeating with nothing before", {0, 1, 2, 3}, {"--repeat-previous"}, "all 4 frames asked for"},
      {"skipping the one frame asked for", {2}, {"--range", "2", "--skip-damaged"}, "the frame asked for"},
  };
  const Bytes old(100, 'o');
  for (const auto& c : cases) {
    for (const char* name : {"out.uyvy", "out.y4m", "out.mkv", "out.mov"}) {
      for (const bool replacing : {false, true}) {
        const std::string out = folder_ / name;
        if (replacing) {
          Store(out, old);
        }
        std::vector<std::string> args{"export", Damaged(c.damaged), "-o", out, "-y"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const Outcome outcome = Kzd(args);
        EXPECT_EQ(outcome.exit_code, 1) << c.what << ", " << name << ": " << outcome;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos)
            << c.what << ", " << name << ": " << outcome;
        EXPECT_NE(outcome.err.find("; nothing written"), std::string::npos)
            << c.what << ", " << name << ": " << outcome;
        EXPECT_EQ(std::filesystem::exists(out), replacing) << c.what << ", " << name;
        EXPECT_TRUE(!replacing || Load(out) == old) << c.what << ", " << name;
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_ / "")) {
          ++files;
        }
        // The source, its export and the damaged copy; nothing else.
        EXPECT_EQ(files, replacing ? 4u : 3u) << c.what << ", " << name;
        std::filesystem::remove(out);
      }
    }
    // Nor to standard output, not even a container's header.
    for (const char* format : {"uyvy", "y4m", "matroska", "nut"}) {
      std::vector<std::string> args{"export", Damaged(c.damaged), "-o", "-", "--format", format};
      args.insert(args.end(), c.more.begin(), c.more.end());
      const Outcome outcome = Kzd(args);
      EXPECT_EQ(outcome.exit_code, 1) << c.what << ", " << format << ": " << outcome;
      EXPECT_NE(outcome.err.find("; nothing written"), std::string::npos)
          << c.what << ", " << format << ": " << outcome;
      EXPECT_EQ(outcome.out.size(), 0u) << c.what << ", " << format;
    }
  }
}

// Damage outside the frames leaves every frame readable: the export is
// whole and exits 0, and says what it read past; repair says what it mended.
TEST_F(DamagedFrames, AnExportSaysWhatDamageOutsideTheFramesItReadPast) {
  const struct {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* note;
    const char* repaired;
  } cases[] = {
      {"the header at the start", [](Bytes& bytes) { bytes[20] ^= 0xFF; }, "the file header is damaged",
       "  mended: "},
      {"bytes after the end", [](Bytes& bytes) { bytes.resize(bytes.size() + 100, 0x55); },
       "100 bytes follow the end of the file", "  dropped the bytes after the end: "},
  };
  for (const auto& c : cases) {
    Bytes bytes = Load(source_);
    c.damage(bytes);
    Store(folder_ / "outside.kzd", bytes);
    const Outcome outcome = Kzd({"export", folder_ / "outside.kzd", "-o", "-", "--format", "uyvy"});
    EXPECT_EQ(outcome.exit_code, 0) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(std::string("note: ") + folder_ / "outside.kzd"), std::string::npos)
        << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(c.note), std::string::npos) << c.what << ": " << outcome;
    EXPECT_EQ(Bytes(outcome.out.begin(), outcome.out.end()), all_uyvy_) << c.what;
    const Outcome repair = Kzd({"repair", folder_ / "outside.kzd", "-o", folder_ / "mended.kzd", "-y"});
    EXPECT_EQ(repair.exit_code, 0) << c.what << ": " << repair;
    EXPECT_NE(repair.out.find(c.repaired + folder_ / "outside.kzd"), std::string::npos)
        << c.what << ": " << repair;
  }
}

TEST_F(DamagedFrames, PngExportSkipsTheDamagedFramesFile) {
  const Outcome outcome =
      Kzd({"export", Damaged({1}), "-o", folder_ / "f%d.png", "--format", "png", "--skip-damaged"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome;
  for (std::size_t frame = 0; frame < kFrames; ++frame) {
    EXPECT_EQ(std::filesystem::exists(folder_ / ("f" + std::to_string(frame) + ".png")), frame != 1) << frame;
  }
}

// A container stopped at a damaged frame is still finished: it decodes to
// the frames before the damage, and a repeated frame keeps its place.
TEST_F(DamagedFrames, VideoExportIsFinishedWithTheFramesItHas) {
  const std::vector<ExportCase> cases = {
      {"stops at the damaged frame", {2}, {}, 1, {0, 1}, "the export stopped at frame 2, after 2 frames"},
      {"repeats the frame before it", {2}, {"--repeat-previous"}, 0, {0, 1, 1, 3}, "frame 2 repeats"},
  };
  for (const ExportCase& c : cases) {
    const std::string out = folder_ / "out.mkv";
    std::vector<std::string> args{"export", Damaged(c.damaged, c.where), "-o", out, "-y"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Outcome outcome = Kzd(args);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": " << outcome;
    const Outcome decoded = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", out, "-f",
                                        "rawvideo", "-pix_fmt", "uyvy422", folder_ / "decoded.uyvy"});
    ASSERT_EQ(decoded.exit_code, 0) << c.what << ": " << decoded;
    EXPECT_EQ(Load(folder_ / "decoded.uyvy"), Frames(c.exported)) << c.what;
  }
}

// `kzd info --json` of a repaired file: closed, verified, with these tags.
void ExpectClosedWithTags(const std::string& kzd, const std::vector<std::uint32_t>& tags) {
  const Outcome info = Kzd({"info", kzd, "--json"});
  EXPECT_EQ(info.exit_code, 0) << info;
  EXPECT_NE(info.out.find("\"closed\": true"), std::string::npos) << info;
  EXPECT_NE(info.out.find("\"frame_count\": " + std::to_string(tags.size()) + ","), std::string::npos)
      << info;
  std::size_t at = 0;
  for (const std::uint32_t tag : tags) {
    at = info.out.find("\"tag\": " + std::to_string(tag) + ",", at);
    EXPECT_NE(at, std::string::npos) << "tag " << tag << " in order: " << info;
  }
}

TEST_F(DamagedFrames, RepairKeepsEveryFrameThatVerifiesWithItsTag) {
  const std::string repaired = folder_ / "repaired.kzd";
  const Outcome repair = Kzd({"repair", Damaged({1, 2}), "-o", repaired});
  EXPECT_EQ(repair.exit_code, 0) << repair;
  EXPECT_NE(repair.out.find("kept 2 of 4 frames"), std::string::npos) << repair;
  EXPECT_NE(repair.out.find("dropped frame 1 (tag 1): "), std::string::npos) << repair;
  EXPECT_NE(repair.out.find("dropped frame 2 (tag 2): "), std::string::npos) << repair;
  ExpectClosedWithTags(repaired, {0, 3});
  const Outcome exported = Kzd({"export", repaired, "-o", folder_ / "r.uyvy", "--format", "uyvy"});
  ASSERT_EQ(exported.exit_code, 0) << exported;
  EXPECT_EQ(Load(folder_ / "r.uyvy"), Frames({0, 3}));
}

// With no frame that verifies there is nothing to repair: nothing is
// written, and a file it would replace stays.
TEST_F(DamagedFrames, RepairOfAFileWithNoGoodFrameWritesNothing) {
  const std::string repaired = folder_ / "repaired.kzd";
  const Bytes old(100, 'o');
  for (const bool replacing : {false, true}) {
    std::filesystem::remove(repaired);
    if (replacing) {
      Store(repaired, old);
    }
    const Outcome repair = Kzd({"repair", Damaged({0, 1, 2, 3}), "-o", repaired, "-y"});
    EXPECT_EQ(repair.exit_code, 1) << repair;
    EXPECT_NE(repair.err.find("no frame of its 4 frames verifies; " + repaired + " not written"),
              std::string::npos)
        << repair;
    EXPECT_NE(repair.err.find("kzd: dropped frame 3 (tag 3): "), std::string::npos) << repair;
    EXPECT_EQ(std::filesystem::exists(repaired), replacing);
    EXPECT_TRUE(!replacing || Load(repaired) == old);
  }
}

// Quiet leaves out the summary, never what was lost.
TEST_F(DamagedFrames, QuietRepairStillNamesTheFramesItDropped) {
  const std::string repaired = folder_ / "repaired.kzd";
  const Outcome repair = Kzd({"repair", Damaged({2}), "-o", repaired, "-q"});
  EXPECT_EQ(repair.exit_code, 0) << repair;
  EXPECT_EQ(repair.out, "") << repair;
  EXPECT_EQ(repair.err.rfind("kzd: dropped frame 2 (tag 2): ", 0), 0u) << repair;
  ExpectClosedWithTags(repaired, {0, 1, 3});
}

TEST_F(DamagedFrames, RepairDropsOnlyTheFrameWhoseRecordHeaderIsDamaged) {
  const std::string repaired = folder_ / "repaired.kzd";
  const Outcome repair = Kzd({"repair", Damaged({1}, Damage::kRecordHeader), "-o", repaired});
  EXPECT_EQ(repair.exit_code, 0) << repair;
  EXPECT_NE(repair.out.find("kept 3 of 4 frames"), std::string::npos) << repair;
  EXPECT_NE(repair.out.find("dropped frame 1 (its tag untrusted): "), std::string::npos) << repair;
  ExpectClosedWithTags(repaired, {0, 2, 3});
  const Outcome exported = Kzd({"export", repaired, "-o", folder_ / "r.uyvy", "--format", "uyvy"});
  ASSERT_EQ(exported.exit_code, 0) << exported;
  EXPECT_EQ(Load(folder_ / "r.uyvy"), Frames({0, 2, 3}));
}

// How a file ends, as info, export and repair name it: a partial copy of a
// closed file (its header's copy at the end gone with the rest) loses the
// frames its header declares past the cut; a file its writer never closed
// ends with an unfinished write shorter than a record, which is no damage,
// or with whole records that do not check out, which are frames lost.
TEST_F(DamagedFrames, TheEndOfAFileIsNamedWithCounts) {
  const Bytes closed = Load(source_);
  const Bytes never_closed = kzdtest::WithHeader(Bytes(closed.begin(), closed.end() - format::kTrailerSize),
                                                 [](format::FileHeader& header) {
                                                   header.flags &= ~format::kFlagClosed;
                                                   header.frame_count = 0;
                                                 });
  const auto first_records = [](const Bytes& file, std::size_t records) {
    return Bytes(file.begin(),
                 file.begin() + std::ptrdiff_t(format::kFileHeaderSize + records * kRecordBytes));
  };
  Bytes cut_closed = first_records(closed, 2);
  cut_closed.resize(cut_closed.size() + 50);
  std::copy_n(closed.begin() + std::ptrdiff_t(cut_closed.size() - 50), 50, cut_closed.end() - 50);
  Bytes cut_open = never_closed;
  cut_open.resize(cut_open.size() - kRecordBytes / 2);
  Bytes damaged_end = first_records(never_closed, 2);
  damaged_end.resize(damaged_end.size() + 2 * kRecordBytes + 10);  // zeros, as a power cut can leave
  const struct {
    const char* what;
    Bytes bytes;
    int info_exit;
    const char* info_state;  // a part of info's state line
    const char* json;        // a part of info --json
    std::vector<std::size_t> exported;
    const char* export_stop;  // a part of export's message when it stops; "" when it does not
    const char* skipped;      // a part of what export --skip-damaged says it left out
    const char* kept;
    const char* repair_line;  // a part of repair's report
  } cases[] = {
      {"a closed file cut inside frame 2",
       cut_closed,
       1,
       "closed by the writer, but cut short: 2 of the 4 frames its header declares are in it, 2 missing",
       "\"declared_frames\": 4,\n  \"missing_frames\": 2,",
       {0, 1},
       "2 missing; the export stopped there, after 2 frames",
       "kzd: frames 2 to 3 left out: ",
       "kept 2 of 4 frames",
       "missing frames 2 to 3: "},
      {"a file never closed, cut inside its last frame",
       cut_open,
       0,
       "recovered 3 complete frames, dropped the 68 bytes of an incomplete last frame",
       "\"declared_frames\": 0,\n  \"missing_frames\": 0,",
       {0, 1, 2},
       "",
       "",
       "kept 3 of 3 frames",
       "dropped the 68 bytes of an incomplete last frame"},
      {"a file never closed, ending in two records that are not",
       damaged_end,
       1,
       "recovered 2 complete frames, 2 damaged, dropped the 10 bytes of an incomplete last frame",
       "\"error\": ",
       {0, 1},
       "the export stopped at frame 2, after 2 frames",
       "kzd: frame 3 left out: ",
       "kept 2 of 4 frames",
       "dropped frame 3 (its tag untrusted): "},
  };
  for (const auto& c : cases) {
    const std::string cut = folder_ / "cut.kzd";
    Store(cut, c.bytes);

    const Outcome info = Kzd({"info", cut});
    EXPECT_EQ(info.exit_code, c.info_exit) << c.what << ": " << info;
    EXPECT_NE(info.out.find(c.info_state), std::string::npos) << c.what << ": " << info;
    const Outcome json = Kzd({"info", cut, "--json"});
    EXPECT_EQ(json.exit_code, c.info_exit) << c.what << ": " << json;
    EXPECT_NE(json.out.find(c.json), std::string::npos) << c.what << ": " << json;
    EXPECT_EQ(json.out.find("\"error\": ") != std::string::npos, c.info_exit != 0) << c.what << ": " << json;

    const Outcome exported = Kzd({"export", cut, "-o", folder_ / "cut.uyvy", "-y", "-q"});
    EXPECT_EQ(exported.exit_code, *c.export_stop == '\0' ? 0 : 1) << c.what << ": " << exported;
    EXPECT_NE(exported.err.find(c.export_stop), std::string::npos) << c.what << ": " << exported;
    EXPECT_EQ(Load(folder_ / "cut.uyvy"), Frames(c.exported)) << c.what;
    const Outcome skipping = Kzd({"export", cut, "-o", folder_ / "cut.uyvy", "-y", "-q", "--skip-damaged"});
    EXPECT_EQ(skipping.exit_code, 0) << c.what << ": " << skipping;
    EXPECT_NE(skipping.err.find(c.skipped), std::string::npos) << c.what << ": " << skipping;
    EXPECT_EQ(Load(folder_ / "cut.uyvy"), Frames(c.exported)) << c.what;

    const std::string repaired = folder_ / "repaired.kzd";
    const Outcome repair = Kzd({"repair", cut, "-o", repaired, "-y"});
    EXPECT_EQ(repair.exit_code, 0) << c.what << ": " << repair;
    EXPECT_NE(repair.out.find(c.kept), std::string::npos) << c.what << ": " << repair;
    EXPECT_NE(repair.out.find(c.repair_line), std::string::npos) << c.what << ": " << repair;
    std::vector<std::uint32_t> tags(c.exported.begin(), c.exported.end());
    ExpectClosedWithTags(repaired, tags);
    EXPECT_EQ(Load(cut), c.bytes) << c.what << ": the input is only read";
  }
}

}  // namespace
}  // namespace kzd_test
