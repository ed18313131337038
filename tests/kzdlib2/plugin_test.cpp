// The plug-in end to end: frames go in through VTOpen, VTWrite and VTClose
// of the built plug-in (which finds the writer library beside it), and the
// file must hold the fields the test computes from the same frames.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kzd_last_error.h"
#include "kzd_test_support.h"
#include "plugin_host.h"
#include "random_bytes.h"
#include "reference_fields.h"

namespace {

// What the file should hold for one host frame: the reference fields, and
// no alpha planes when the file keeps none.
kzd::Planes ExpectedPlanes(const std::vector<std::uint8_t>& bgra, std::int32_t width, std::int32_t height,
                           bool alpha) {
  wirlo_test::FieldPlanes fields = wirlo_test::ReferenceFieldPlanes(width, height, bgra.data());
  kzd::Planes planes;
  planes.even_video = std::move(fields.even_video);
  planes.odd_video = std::move(fields.odd_video);
  if (alpha) {
    planes.even_alpha = std::move(fields.even_alpha);
    planes.odd_alpha = std::move(fields.odd_alpha);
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
    const std::vector<std::uint8_t> bgra =
        wirlo_test::RandomBytes(4 * std::size_t(c.width) * c.height, rng());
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

// What a host reads from KZDLastError after each entry point: the writer's
// reason when the writer refused, and nothing when the plug-in refused a
// frame by itself after a call that succeeded.
TEST(PluginReasons, LastErrorTellsTheWritersRefusalsFromThePlugins) {
  const wirlo_test::PluginHost plugin(WIRLOKZD_PLUGIN);
  kzdtest::TempDir dir;
  std::string path = dir.File("reasons.kzd");
  // Room for the odd height too, though the plug-in must not read it.
  const std::vector<std::uint8_t> frame(4 * 4 * 3);

  EXPECT_EQ(plugin.write(path.data(), 0, 4, 2, frame.data()), 0);
  EXPECT_EQ(std::string(KZDLastError()), "WriteKZDFile: '" + path + "' is not open");
  ASSERT_EQ(plugin.open(path.data(), 4, 2, 32), 1);
  EXPECT_EQ(std::string(KZDLastError()), "");
  const struct {
    const char* what;
    std::int32_t height;
    const std::uint8_t* pixels;
  } refusals[] = {{"an odd height", 3, frame.data()}, {"null pixels", 2, nullptr}};
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    EXPECT_EQ(plugin.write(path.data(), 0, 4, refusal.height, refusal.pixels), 0);
    EXPECT_EQ(std::string(KZDLastError()), "");
  }
  EXPECT_EQ(plugin.write(path.data(), 0, 4, 2, frame.data()), 1);
  EXPECT_EQ(plugin.close(path.data()), 1);
  EXPECT_EQ(kzd::Reader(path).frames().size(), 1U);
}

}  // namespace
