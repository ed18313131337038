// Picture timing given to kzd write lives in the file: info shows it and
// says what is stored and what is the size's default, export uses it unless
// told otherwise, and repair keeps it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "kzd_run.h"

namespace kzd_test {
namespace {

// The first line of a y4m file: its stream header.
std::string Y4mHeader(const std::string& path) {
  const Bytes bytes = Load(path);
  const auto end = std::find(bytes.begin(), bytes.end(), '\n');
  return std::string(bytes.begin(), end);
}

Outcome Write(const std::string& kzd, const std::string& size, const std::vector<std::string>& timing) {
  std::vector<std::string> args{"write", kzd, "--size", size, "--frames", "2", "-q"};
  args.insert(args.end(), timing.begin(), timing.end());
  return Kzd(args);
}

// What the timing options of write store, as info and export see it.
struct StoredCase {
  const char* name;
  const char* size;
  std::vector<std::string> write_options;
  const char* version;              // info's "KZD version N"
  const char* y4m;                  // the F, I and A parts of the y4m header export writes
  const char* info_lines;           // info's rate, aspect and field order lines
  std::array<bool, 3> json_stored;  // info --json's rate_stored, sar_stored and field_order_stored
};

const StoredCase kStoredCases[] = {
    {"nothing_given_is_the_sizes_default",
     "720x486",
     {},
     "2",
     "F30000:1001 It A10:11",
     "  rate        30000/1001 frames a second (not stored: the default for 720x486)\n"
     "  aspect      10:11 pixels (not stored: the default for 720x486)\n"
     "  field order tt, top field first (not stored: the default)\n",
     {false, false, false}},
    {"everything_in_ffmpegs_words",
     "64x48",
     {"--rate", "ntsc", "--sar", "10:11", "--field-order", "bff"},
     "3",
     "F30000:1001 Ib A10:11",
     "  rate        30000/1001 frames a second (stored)\n"
     "  aspect      10:11 pixels (stored)\n"
     "  field order bb, bottom field first (stored)\n",
     {true, true, true}},
    {"a_rate_alone_keeps_the_other_defaults",
     "720x576",
     {"--rate", "29.97"},
     "3",
     "F30000:1001 It A12:11",
     "  rate        30000/1001 frames a second (stored)\n"
     "  aspect      12:11 pixels (not stored: the default for 720x576)\n"
     "  field order tt, top field first (not stored: the default)\n",
     {true, false, false}},
    {"film_progressive",
     "64x48",
     {"--rate", "film", "--field-order", "progressive"},
     "3",
     "F24:1 Ip A1:1",
     "  rate        24 frames a second (stored)\n"
     "  aspect      1:1 pixels (not stored: the default for 64x48)\n"
     "  field order progressive (stored)\n",
     {true, false, true}},
    {"ntsc_film_and_pal_aspect_top_first",
     "720x486",
     {"--rate", "ntsc-film", "--sar", "12/11", "--field-order", "tff"},
     "3",
     "F24000:1001 It A12:11",
     "  rate        24000/1001 frames a second (stored)\n"
     "  aspect      12:11 pixels (stored)\n"
     "  field order tt, top field first (stored)\n",
     {true, true, true}},
    {"pal_by_name",
     "64x48",
     {"--rate", "pal", "--field-order", "tt"},
     "3",
     "F25:1 It A1:1",
     "  rate        25 frames a second (stored)\n"
     "  aspect      1:1 pixels (not stored: the default for 64x48)\n"
     "  field order tt, top field first (stored)\n",
     {true, false, true}},
};

class StoredTiming : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredTiming, InfoShowsItAndExportUsesIt) {
  const StoredCase& c = GetParam();
  const Folder folder;
  const std::string kzd = folder / "timed.kzd";
  const Outcome written = Write(kzd, c.size, c.write_options);
  ASSERT_EQ(written.exit_code, 0) << written;

  const Outcome info = Kzd({"info", kzd});
  EXPECT_EQ(info.exit_code, 0) << info;
  EXPECT_NE(info.out.find(std::string("KZD version ") + c.version + ","), std::string::npos) << info;
  EXPECT_NE(info.out.find(c.info_lines), std::string::npos) << info;

  const Outcome json = Kzd({"info", kzd, "--json"});
  EXPECT_EQ(json.exit_code, 0) << json;
  const char* keys[] = {"rate_stored", "sar_stored", "field_order_stored"};
  for (std::size_t i = 0; i < c.json_stored.size(); ++i) {
    const std::string shown = std::string("\"") + keys[i] + "\": " + (c.json_stored[i] ? "true" : "false");
    EXPECT_NE(json.out.find(shown + ","), std::string::npos) << shown << ": " << json;
  }

  const std::string y4m = folder / "timed.y4m";
  const Outcome exported = Kzd({"export", kzd, "-o", y4m, "-q"});
  ASSERT_EQ(exported.exit_code, 0) << exported;
  EXPECT_NE(Y4mHeader(y4m).find(c.y4m), std::string::npos) << Y4mHeader(y4m);
}

INSTANTIATE_TEST_SUITE_P(Write, StoredTiming, ::testing::ValuesIn(kStoredCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Export's own options replace only the parts they name; repair's copy
// stores what the original stores.
TEST(StoredTiming, ExportOverridesPartByPartAndRepairKeepsIt) {
  const Folder folder;
  const std::string kzd = folder / "film.kzd";
  const Outcome written =
      Write(kzd, "64x48", {"--rate", "24000/1001", "--sar", "4:3", "--field-order", "bb"});
  ASSERT_EQ(written.exit_code, 0) << written;

  const std::string y4m = folder / "fast.y4m";
  const Outcome exported = Kzd({"export", kzd, "-o", y4m, "-q", "--rate", "50"});
  ASSERT_EQ(exported.exit_code, 0) << exported;
  EXPECT_NE(Y4mHeader(y4m).find("F50:1 Ib A4:3"), std::string::npos) << Y4mHeader(y4m);

  const std::string repaired = folder / "repaired.kzd";
  const Outcome repair = Kzd({"repair", kzd, "-o", repaired});
  ASSERT_EQ(repair.exit_code, 0) << repair;
  const Outcome info = Kzd({"info", repaired, "--json"});
  EXPECT_EQ(info.exit_code, 0) << info;
  for (const char* shown :
       {"\"version\": 3,", "\"rate\": \"24000/1001\",", "\"rate_stored\": true,", "\"sar\": \"4:3\",",
        "\"field_order\": \"bb\",", "\"duration_seconds\": 0.083417,"}) {
    EXPECT_NE(info.out.find(shown), std::string::npos) << shown << ": " << info;
  }
}

// A value write cannot store is wrong usage, found before any file is made.
TEST(StoredTiming, WriteRefusesValuesItCannotStore) {
  const struct {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--rate", "0"}, "--rate: '0' is not a frame rate such as 25, 30000/1001, 29.97, ntsc"},
      {{"--rate", "secam"}, "--rate: 'secam' is not a frame rate"},
      {{"--rate", "123456789.123457"}, "whose terms do not fit 31 bits; give fewer decimals"},
      // A term that fits the file's 32 bits but no container's signed 32.
      {{"--rate", "300000000.1"}, "'300000000.1' is 3000000001/10, whose terms do not fit 31 bits"},
      {{"--rate", "2147483648"}, "'2147483648' is 2147483648/1, whose terms do not fit 31 bits"},
      {{"--sar", "1:4294967295"}, "'1:4294967295' is 1/4294967295, whose terms do not fit 31 bits"},
      {{"--sar", "10"}, "--sar: '10' is not a pixel aspect ratio such as 10:11"},
      {{"--sar", "0:1"}, "--sar: '0:1' is not a pixel aspect ratio"},
      {{"--field-order", "tb"}, "--field-order: 'tb' is not tt (or tff), bb (or bff) or progressive"},
  };
  const Folder folder;
  for (const auto& c : cases) {
    const Outcome written = Write(folder / "x.kzd", "8x4", c.options);
    EXPECT_EQ(written.exit_code, 2) << c.options[1] << ": " << written;
    EXPECT_NE(written.err.find(c.message), std::string::npos) << c.options[1] << ": " << written;
    EXPECT_FALSE(std::filesystem::exists(folder / "x.kzd")) << c.options[1];
  }
}

}  // namespace
}  // namespace kzd_test
