// The timing kzd write stores: the thousand-over-1001 rates as exactly
// that, however they were written or rounded by a container.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ffmpeg_run.h"
#include "kzd_reader.h"
#include "kzd_run.h"

namespace kzd_test {
namespace {

std::string StoredRate(const std::string& kzd) {
  const KZDPictureTiming timing = kzd::Reader(kzd).info().timing;
  return std::to_string(timing.rate_num) + "/" + std::to_string(timing.rate_den);
}

TEST(VideoTiming, DecimalRatesAreTheRatesTheyStandFor) {
  const struct {
    const char* given;
    const char* stored;
  } cases[] = {
      {"29.97", "30000/1001"},
      {"29.970", "30000/1001"},
      {"59.94", "60000/1001"},
      {"59.940", "60000/1001"},
      {"47.952", "48000/1001"},
      {"119.88", "120000/1001"},
      {"23.976", "24000/1001"},
      {"23.98", "24000/1001"},
      // Whole and other rates stay what they are.
      {"24.0", "24/1"},
      {"25.00", "25/1"},
      {"12.5", "25/2"},
      {"60", "60/1"},
      {"2997/100", "2997/100"},
  };
  const Folder folder;
  for (const auto& c : cases) {
    const Outcome written =
        Kzd({"write", folder / "x.kzd", "--size", "8x4", "--frames", "1", "--rate", c.given, "-q", "-y"});
    ASSERT_EQ(written.exit_code, 0) << c.given << ": " << written;
    EXPECT_EQ(StoredRate(folder / "x.kzd"), c.stored) << c.given;
  }
}

// Matroska keeps times in milliseconds, so that 60000/1001 reads back as
// 19001/317; the stream's rate is stored as the rate it stands for.
TEST(VideoTiming, AContainersRoundedRateIsTheRateItStandsFor) {
  const struct {
    const char* rate;
    const char* stored;
  } cases[] = {{"60000/1001", "60000/1001"},
               {"30000/1001", "30000/1001"},
               {"48000/1001", "48000/1001"},
               {"24", "24/1"},
               {"50", "50/1"}};
  const Folder folder;
  for (const auto& c : cases) {
    for (const char* name : {"in.mkv", "in.webm"}) {
      const std::string codec = std::string(name) == "in.mkv" ? "ffv1" : "libvpx-vp9";
      ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", std::string("testsrc2=s=64x48:d=0.2:r=") + c.rate, "-c:v",
                          codec, "-deadline", "realtime", folder / name}))
          << c.rate << " " << name;
      const Outcome written = Kzd({"write", folder / "x.kzd", folder / name, "-q", "-y"});
      ASSERT_EQ(written.exit_code, 0) << c.rate << " " << name << ": " << written;
      EXPECT_EQ(StoredRate(folder / "x.kzd"), c.stored) << c.rate << " " << name;
    }
  }
}

}  // namespace
}  // namespace kzd_test
