// kzd write then kzd export: what comes out is what went in, through the
// plug-in's exact conversion (UYVY, y4m) or within its rounding (PNG).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "expected_frames.h"
#include "kzd_run.h"
#include "plane_comparison.h"
#include "random_bytes.h"
#include "support/png_codec.h"

namespace kzd_test {
namespace {

std::string Size(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

Bytes Slice(const Bytes& bytes, std::size_t begin, std::size_t size) {
  return Bytes(bytes.begin() + std::ptrdiff_t(begin), bytes.begin() + std::ptrdiff_t(begin + size));
}

// Exports `kzd` in `format` to `out` and returns the bytes.
Bytes Export(const std::string& kzd, const std::string& out, const std::string& format,
             const std::vector<std::string>& more = {}) {
  std::vector<std::string> args{"export", kzd, "-o", out, "--format", format};
  args.insert(args.end(), more.begin(), more.end());
  const Outcome outcome = Kzd(args);
  EXPECT_EQ(outcome.exit_code, 0) << outcome;
  return Load(out);
}

struct PatternCase {
  std::int32_t width;
  std::int32_t height;
  int frames;
  int depth;
};

class PatternRoundTrip : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternRoundTrip, ExportsTheExactConversionOfThePatternFrames) {
  const PatternCase& c = GetParam();
  const Folder folder;
  const std::string kzd = folder / "pattern.kzd";
  const Outcome written = Kzd({"write", kzd, "--size", Size(c.width, c.height), "--frames",
                               std::to_string(c.frames), "--depth", std::to_string(c.depth), "--quiet"});
  ASSERT_EQ(written.exit_code, 0) << written;

  const Bytes expected = ExpectedPatternUyvy(c.width, c.height, std::size_t(c.frames));
  const std::size_t line_bytes = 4 * ((std::size_t(c.width) + 1) / 2);
  const Bytes uyvy = Export(kzd, folder / "all.uyvy", "uyvy");
  EXPECT_TRUE(wirlo_test::SamePlane(expected, uyvy.data(), uyvy.size(), line_bytes));
  const Bytes y4m = Export(kzd, folder / "all.y4m", "y4m");
  const Bytes expected_y4m = ExpectedY4m(c.width, c.height, expected);
  EXPECT_TRUE(wirlo_test::SamePlane(expected_y4m, y4m.data(), y4m.size(), 0));

  // A range is the same frames, cut out.
  const std::size_t frame_bytes = line_bytes * std::size_t(c.height);
  const Bytes middle = Export(kzd, folder / "middle.uyvy", "uyvy", {"--range", "1-2"});
  const Bytes expected_middle = Slice(expected, frame_bytes, 2 * frame_bytes);
  EXPECT_TRUE(wirlo_test::SamePlane(expected_middle, middle.data(), middle.size(), line_bytes));
  const Bytes last = Export(kzd, folder / "last.uyvy", "uyvy", {"--range", std::to_string(c.frames - 1)});
  const Bytes expected_last = Slice(expected, frame_bytes * std::size_t(c.frames - 1), frame_bytes);
  EXPECT_TRUE(wirlo_test::SamePlane(expected_last, last.data(), last.size(), line_bytes));
}

// An odd width keeps its filler pixel; 24 bits store no alpha.
INSTANTIATE_TEST_SUITE_P(Sizes, PatternRoundTrip,
                         ::testing::Values(PatternCase{64, 48, 4, 32}, PatternCase{7, 6, 3, 24}),
                         [](const auto& info) {
                           return Size(info.param.width, info.param.height) + "_depth" +
                                  std::to_string(info.param.depth);
                         });

TEST(Pattern, MovesBetweenTheFieldsOfAFrameAndBetweenFrames) {
  constexpr std::int32_t kWidth = 64;
  constexpr std::int32_t kHeight = 48;
  const Bytes first = PatternFrame(0, kWidth, kHeight);
  const Bytes second = PatternFrame(1, kWidth, kHeight);
  EXPECT_NE(first, second);
  const std::size_t stride = 4 * kWidth;
  bool fields_differ = false;
  for (std::size_t y = 0; y + 1 < kHeight; y += 2) {
    fields_differ = fields_differ || !std::equal(first.begin() + std::ptrdiff_t(y * stride),
                                                 first.begin() + std::ptrdiff_t((y + 1) * stride),
                                                 first.begin() + std::ptrdiff_t((y + 1) * stride));
  }
  EXPECT_TRUE(fields_differ) << "every odd line repeats the even line above it";
}

struct RawCase {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  int depth;
  bool from_stdin;
};

class RawRoundTrip : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawRoundTrip, ExportsTheExactConversionAndTheAlpha) {
  const RawCase& c = GetParam();
  constexpr int kFrames = 3;
  const std::size_t frame_bytes = 4 * std::size_t(c.width) * std::size_t(c.height);
  const Bytes input = wirlo_test::RandomBytes(kFrames * frame_bytes, 7);
  const Folder folder;
  const std::string raw = folder / "in.bgra";
  Store(raw, input);
  const std::string kzd = folder / "raw.kzd";
  const Outcome written =
      c.from_stdin
          ? Kzd({"write", kzd, "--raw", Size(c.width, c.height), "-", "--depth", std::to_string(c.depth)},
                {raw})
          : Kzd({"write", kzd, "--raw", Size(c.width, c.height), raw, "--depth", std::to_string(c.depth)});
  ASSERT_EQ(written.exit_code, 0) << written;

  Bytes expected;
  for (int frame = 0; frame < kFrames; ++frame) {
    const Bytes uyvy = ExpectedUyvy(c.width, c.height, Slice(input, frame * frame_bytes, frame_bytes));
    expected.insert(expected.end(), uyvy.begin(), uyvy.end());
  }
  const Bytes uyvy = Export(kzd, folder / "out.uyvy", "uyvy");
  EXPECT_TRUE(
      wirlo_test::SamePlane(expected, uyvy.data(), uyvy.size(), 4 * ((std::size_t(c.width) + 1) / 2)));

  // PNG: the stored alpha exactly (255 without alpha planes), and an odd
  // width's last column the black filler.
  Export(kzd, folder / "out_%d.png", "png");
  for (int frame = 0; frame < kFrames; ++frame) {
    const Bytes rgba = DecodePng(folder / ("out_" + std::to_string(frame) + ".png"), std::uint32_t(c.width),
                                 std::uint32_t(c.height));
    ASSERT_EQ(rgba.size(), frame_bytes);
    for (std::size_t pixel = 0; pixel < frame_bytes; pixel += 4) {
      const std::uint8_t alpha = c.depth == 32 ? input[frame * frame_bytes + pixel + 3] : 255;
      ASSERT_EQ(rgba[pixel + 3], alpha) << "frame " << frame << " pixel " << pixel / 4;
      if (c.width % 2 != 0 && (pixel / 4) % std::size_t(c.width) == std::size_t(c.width) - 1) {
        ASSERT_EQ(rgba[pixel] + rgba[pixel + 1] + rgba[pixel + 2], 0)
            << "frame " << frame << " pixel " << pixel / 4;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, RawRoundTrip,
                         ::testing::Values(RawCase{"file_32x8", 32, 8, 32, false},
                                           RawCase{"stdin_odd_7x4", 7, 4, 32, true},
                                           RawCase{"stdin_depth24_16x6", 16, 6, 24, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RawInput, AShortLastFrameFailsNamingItAndKeepsTheFramesBefore) {
  constexpr std::int32_t kWidth = 8;
  constexpr std::int32_t kHeight = 4;
  constexpr std::size_t kFrameBytes = 4 * kWidth * kHeight;
  const Folder folder;
  const std::string raw = folder / "short.bgra";
  Store(raw, wirlo_test::RandomBytes(2 * kFrameBytes + 100, 3));
  const std::string kzd = folder / "short.kzd";
  const Outcome written = Kzd({"write", kzd, "--raw", Size(kWidth, kHeight), "-"}, {raw});
  EXPECT_EQ(written.exit_code, 1) << written;
  EXPECT_NE(written.err.find("frame 2: standard input ends inside the frame: 100 of " +
                             std::to_string(kFrameBytes) + " bytes, " + std::to_string(kFrameBytes - 100) +
                             " missing"),
            std::string::npos)
      << written;

  const Outcome info = Kzd({"info", kzd, "--json"});
  EXPECT_EQ(info.exit_code, 0) << info;
  EXPECT_NE(info.out.find("\"closed\": true"), std::string::npos) << info;
  EXPECT_NE(info.out.find("\"frame_count\": 2,"), std::string::npos) << info;
}

// Frames whose two pixels of each pair match, so 4:2:2 loses no chroma and
// only the studio-range quantisation remains: over every 8-bit colour the
// conversion and the inverse transform differ from the input by at most 2
// levels in any channel.
constexpr int kPngTolerance = 2;

struct PngCase {
  const char* name;
  kzd_tool::PngColour colour;
  std::uint8_t bit_depth;
  int depth;
};

std::size_t Channels(kzd_tool::PngColour colour) {
  switch (colour) {
    case kzd_tool::PngColour::kGrey:
      return 1;
    case kzd_tool::PngColour::kGreyAlpha:
      return 2;
    case kzd_tool::PngColour::kRgb:
      return 3;
    case kzd_tool::PngColour::kRgba:
      return 4;
  }
  return 0;
}

class PngRoundTrip : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngRoundTrip, ExportsThePicturesWithinTheConversionsRounding) {
  const PngCase& c = GetParam();
  constexpr std::uint32_t kWidth = 10;
  constexpr std::uint32_t kHeight = 6;
  constexpr int kFrames = 3;
  constexpr int kFirstNumber = 1;  // the sequence starts at the first file there is
  const std::size_t channels = Channels(c.colour);
  const std::size_t sample_bytes = c.bit_depth / 8;
  const Folder folder;

  std::vector<Bytes> expected_rgba;
  for (int frame = 0; frame < kFrames; ++frame) {
    const Bytes values = wirlo_test::RandomBytes(kWidth * kHeight * channels, std::uint32_t(frame + 11));
    Bytes samples;
    Bytes rgba;
    for (std::size_t pixel = 0; pixel < kWidth * kHeight; ++pixel) {
      // Each pair's right pixel repeats the left one.
      const std::uint8_t* value = values.data() + (pixel & ~std::size_t{1}) * channels;
      for (std::size_t channel = 0; channel < channels; ++channel) {
        samples.insert(samples.end(), sample_bytes, value[channel]);  // 16 bits: v * 257, high byte v
      }
      const bool grey = channels < 3;
      for (std::size_t channel = 0; channel < 3; ++channel) {
        rgba.push_back(value[grey ? 0 : channel]);
      }
      rgba.push_back(channels % 2 == 0 && c.depth == 32 ? value[channels - 1] : 255);
    }
    kzd_tool::WritePng(folder / ("in_" + std::to_string(frame + kFirstNumber) + ".png"), kWidth, kHeight,
                       c.colour, c.bit_depth, samples.data(), samples.size());
    expected_rgba.push_back(rgba);
  }
  const std::string kzd = folder / "png.kzd";
  const Outcome written = Kzd({"write", kzd, folder / "in_%d.png", "--depth", std::to_string(c.depth), "-q"});
  ASSERT_EQ(written.exit_code, 0) << written;
  Export(kzd, folder / "out_%03d.png", "png");

  for (int frame = 0; frame < kFrames; ++frame) {
    const std::string name = "out_00" + std::to_string(frame) + ".png";
    const Bytes rgba = DecodePng(folder / name, kWidth, kHeight);
    ASSERT_EQ(rgba.size(), expected_rgba[frame].size()) << name;
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      const int tolerance = i % 4 == 3 ? 0 : kPngTolerance;
      ASSERT_LE(std::abs(rgba[i] - expected_rgba[frame][i]), tolerance)
          << name << " pixel " << i / 4 << " channel " << i % 4 << ": " << int(rgba[i]) << " for "
          << int(expected_rgba[frame][i]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    ColourTypes, PngRoundTrip,
    ::testing::Values(PngCase{"rgba8", kzd_tool::PngColour::kRgba, 8, 32},
                      PngCase{"rgba16", kzd_tool::PngColour::kRgba, 16, 32},
                      PngCase{"rgb8_gets_opaque_alpha", kzd_tool::PngColour::kRgb, 8, 32},
                      PngCase{"rgb16", kzd_tool::PngColour::kRgb, 16, 32},
                      PngCase{"grey8", kzd_tool::PngColour::kGrey, 8, 32},
                      PngCase{"grey_alpha8", kzd_tool::PngColour::kGreyAlpha, 8, 32},
                      PngCase{"rgba8_depth24_drops_alpha", kzd_tool::PngColour::kRgba, 8, 24}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngInput, AFrameOfAnotherSizeFailsNamingTheFile) {
  const Folder folder;
  const Bytes pixels(4 * 8 * 6, 200);
  kzd_tool::WritePng(folder / "a.png", 8, 4, kzd_tool::PngColour::kRgba, 8, pixels.data(), 4 * 8 * 4);
  kzd_tool::WritePng(folder / "b.png", 8, 6, kzd_tool::PngColour::kRgba, 8, pixels.data(), pixels.size());
  const std::string kzd = folder / "sizes.kzd";
  const Outcome written = Kzd({"write", kzd, folder / "a.png", folder / "a.png", folder / "b.png"});
  EXPECT_EQ(written.exit_code, 1) << written;
  EXPECT_NE(written.err.find("frame 2: PNG " + folder / "b.png" + " is 8x6, not 8x4"), std::string::npos)
      << written;
  const Outcome info = Kzd({"info", kzd});
  EXPECT_EQ(info.exit_code, 0) << info;
  EXPECT_NE(info.out.find("frames      2,"), std::string::npos) << info;
}

// ffmpeg and mpv must read the y4m as interlaced 4:2:2, top field first.
TEST(Y4mExport, FfprobeReadsTheSizeFormatFieldOrderAndFrames) {
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ffprobe is not installed";
  }
  for (const std::string size : {"64x48", "7x4"}) {
    const Folder folder;
    const std::string kzd = folder / "probe.kzd";
    ASSERT_TRUE(WritePatternFile(kzd, size, 5));
    Export(kzd, folder / "probe.y4m", "y4m");
    const Outcome probe = RunProgram(
        {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=width,height,pix_fmt,field_order,nb_read_frames", "-of", "csv=p=0", folder / "probe.y4m"});
    ASSERT_EQ(probe.exit_code, 0) << probe;
    std::string expected = size + ",yuv422p,tt,5\n";
    std::replace(expected.begin(), expected.end(), 'x', ',');
    EXPECT_EQ(probe.out, expected) << probe;
  }
}

}  // namespace
}  // namespace kzd_test
