// The C read API against kzd's own exports of the same file: its UYVY
// frames are `kzd export -o x.uyvy` to the byte, its BGRA and alpha the
// PNG export's RGBA with red and blue in each other's place.
#include <gtest/gtest.h>

#include <string>

#include "kzd_read.h"
#include "kzd_run.h"

namespace kzd_test {
namespace {

struct ExportCase {
  const char* name;
  const char* size;
  const char* depth;
};

class ReadApiAgainstExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ReadApiAgainstExport, FramesAreTheExportsToTheByte) {
  const ExportCase& c = GetParam();
  constexpr std::size_t kFrames = 3;
  const Folder folder;
  const std::string kzd = folder / "pattern.kzd";
  const Outcome written = Kzd(
      {"write", kzd, "--size", c.size, "--frames", std::to_string(kFrames), "--depth", c.depth, "--quiet"});
  ASSERT_EQ(written.exit_code, 0) << written;
  for (const std::string& out : {folder / "all.uyvy", folder / "frame_%d.png"}) {
    const Outcome exported = Kzd({"export", kzd, "-o", out, "--quiet"});
    ASSERT_EQ(exported.exit_code, 0) << exported;
  }
  const Bytes uyvy_export = Load(folder / "all.uyvy");

  KZDReadFile* file = nullptr;
  ASSERT_EQ(KZDReadOpen(kzd.c_str(), &file), KZD_READ_OK) << KZDReadMessage(file);
  KZDReadInfo info{};
  ASSERT_EQ(KZDReadGetInfo(file, &info), KZD_READ_OK);
  ASSERT_EQ(uyvy_export.size(), kFrames * info.uyvy_frame_bytes);
  Bytes uyvy(info.uyvy_frame_bytes), bgra(info.bgra_frame_bytes), alpha(info.alpha_frame_bytes);
  for (std::size_t i = 0; i < kFrames; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    ASSERT_EQ(KZDReadUyvy(file, i, uyvy.data(), uyvy.size()), KZD_READ_OK) << KZDReadMessage(file);
    EXPECT_TRUE(std::equal(uyvy.begin(), uyvy.end(), uyvy_export.begin() + long(i * uyvy.size())));

    const Bytes rgba = DecodePng(folder / ("frame_" + std::to_string(i) + ".png"), std::uint32_t(info.width),
                                 std::uint32_t(info.height));
    ASSERT_EQ(rgba.size(), bgra.size());
    ASSERT_EQ(KZDReadBgra(file, i, bgra.data(), bgra.size()), KZD_READ_OK) << KZDReadMessage(file);
    ASSERT_EQ(KZDReadAlpha(file, i, alpha.data(), alpha.size()), KZD_READ_OK) << KZDReadMessage(file);
    Bytes as_rgba(bgra.size()), png_alpha(alpha.size());
    for (std::size_t p = 0; p < alpha.size(); ++p) {
      as_rgba[4 * p] = bgra[4 * p + 2];
      as_rgba[4 * p + 1] = bgra[4 * p + 1];
      as_rgba[4 * p + 2] = bgra[4 * p];
      as_rgba[4 * p + 3] = bgra[4 * p + 3];
      png_alpha[p] = rgba[4 * p + 3];
    }
    EXPECT_EQ(as_rgba, rgba);
    EXPECT_EQ(alpha, png_alpha);
  }
  KZDReadClose(file);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadApiAgainstExport,
                         ::testing::Values(ExportCase{"ntsc", "ntsc", "32"},
                                           ExportCase{"odd_width", "37x6", "32"},
                                           ExportCase{"no_alpha", "64x48", "24"}),
                         [](const ::testing::TestParamInfo<ExportCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kzd_test
