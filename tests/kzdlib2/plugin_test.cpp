// The plug-in end to end: frames go in through VTOpen, VTWrite and VTClose
// of the built plug-in (which finds the writer library beside it), and the
// file must hold the fields the test computes from the same frames.
#include <cstdint>
#include <string>
#include <vector>

#include "kzd_test_support.h"
#include "line_converter.h"
#include "plugin_host.h"

namespace {

// The fields of a bottom-up BGRA frame, worked out line by line: picture
// line y is buffer row height-1-y, even lines make the even field.
kzd::Planes ExpectedPlanes(const std::vector<std::uint8_t>& bgra, std::int32_t width, std::int32_t height,
                           bool alpha) {
  kzd::Planes planes;
  std::vector<std::uint8_t> bgr(3 * std::size_t(width));
  std::vector<std::uint8_t> video(2 * std::size_t(width));
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = bgra.data() + std::size_t(height - 1 - y) * 4 * std::size_t(width);
    for (std::int32_t x = 0; x < width; ++x) {
      std::copy(row + 4 * x, row + 4 * x + 3, bgr.begin() + 3 * x);
    }
    wirlo::ConvertLine422(video.data(), bgr.data(), width);
    if (width % 2 != 0) {
      video[video.size() - 2] = 128;
      video[video.size() - 1] = 16;
    }
    const bool even = y % 2 == 0;
    std::vector<std::uint8_t>& field_video = even ? planes.even_video : planes.odd_video;
    field_video.insert(field_video.end(), video.begin(), video.end());
    if (alpha) {
      std::vector<std::uint8_t>& field_alpha = even ? planes.even_alpha : planes.odd_alpha;
      for (std::int32_t x = 0; x < width; ++x) {
        field_alpha.push_back(row[4 * x + 3]);
      }
    }
  }
  return planes;
}

struct PluginCase {
  std::int32_t width;
  std::int32_t height;
  std::int32_t depth;
};

class ThroughPlugin : public ::testing::TestWithParam<PluginCase> {};

TEST_P(ThroughPlugin, FileHoldsTheFramesFields) {
  const PluginCase c = GetParam();
  const bool alpha = c.depth == 32;
  const wirlo_test::PluginHost plugin(WIRLOKZD_PLUGIN);
  kzdtest::TempDir dir;
  std::string path = dir.File("plugin.kzd");
  std::mt19937 rng(static_cast<unsigned>(c.width * 7 + c.height + c.depth));

  ASSERT_EQ(plugin.open(path.data(), c.width, c.height, c.depth), 1);
  std::vector<kzdtest::Frame> expected(3);
  for (kzdtest::Frame& frame : expected) {
    const std::vector<std::uint8_t> bgra = kzdtest::RandomBytes(4 * std::size_t(c.width) * c.height, rng);
    frame.tag = static_cast<std::uint32_t>(rng());
    frame.planes = ExpectedPlanes(bgra, c.width, c.height, alpha);
    ASSERT_EQ(plugin.write(path.data(), frame.tag, c.width, c.height, bgra.data()), 1);
  }
  ASSERT_EQ(plugin.close(path.data()), 1);

  kzd::Reader reader(path);
  EXPECT_EQ(reader.info().width, c.width);
  EXPECT_EQ(reader.info().height, c.height);
  EXPECT_EQ(reader.info().alpha, alpha);
  EXPECT_TRUE(reader.info().closed);
  kzdtest::ExpectFrames(reader, expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThroughPlugin,
                         ::testing::Values(PluginCase{8, 4, 32}, PluginCase{6, 2, 24}, PluginCase{5, 6, 32},
                                           PluginCase{1, 4, 32}, PluginCase{721, 486, 24},
                                           PluginCase{720, 486, 32}),
                         [](const ::testing::TestParamInfo<PluginCase>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                  "x" + std::to_string(info.param.depth);
                         });

}  // namespace
