// What a video export keeps of the stored frames, as ffmpeg reads the file
// back: the same file on any number of cores, raw pictures in a layout the
// container holds, RGB with the PNG export's colours and no YUV matrix,
// alpha wherever the encoder has it, the aspect the file really holds, and
// a true note for every tag the container or the codec drops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ffmpeg_run.h"
#include "kzd_run.h"

namespace kzd_test {
namespace {

struct ExportCase {
  const char* what;
  const char* output;
  std::vector<std::string> options;  // after export FILE -o OUT
};

Outcome Export(const std::string& kzd, const std::string& output, const std::vector<std::string>& options,
               const RunOptions& run = {}) {
  std::vector<std::string> args{"export", kzd, "-o", output, "-y"};
  args.insert(args.end(), options.begin(), options.end());
  return Kzd(args, run);
}

// The encoders that code differently with each thread count among them;
// the muxers among them that would write random identifiers.
TEST(VideoExport, OneCoreAndAllCoresMakeTheSameFile) {
  const std::vector<ExportCase> cases = {
      {"the default .mp4, libx264", "x264.mp4", {}}, {"mpeg2video", "mpeg2.mkv", {"--codec", "mpeg2video"}},
      {"mpeg4, .avi's default", "mpeg4.avi", {}},    {"libaom-av1", "av1.mkv", {"--codec", "libaom-av1"}},
      {"the default .mkv, FFV1", "ffv1.mkv", {}},    {"the default .webm, libvpx-vp9", "vp9.webm", {}},
  };
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "640x480", 4));
  for (const ExportCase& c : cases) {
    RunOptions one_core;
    one_core.cpus = 1;
    const Outcome alone =
        Export(folder / "in.kzd", folder / ("1_" + std::string(c.output)), c.options, one_core);
    ASSERT_EQ(alone.exit_code, 0) << c.what << ": " << alone;
    const Outcome all = Export(folder / "in.kzd", folder / c.output, c.options);
    ASSERT_EQ(all.exit_code, 0) << c.what << ": " << all;
    EXPECT_TRUE(Load(folder / ("1_" + std::string(c.output))) == Load(folder / c.output)) << c.what;
  }
}

// Raw pictures are the stored 4:2:2 bytes where the container names no
// planar layout; NUT names every one, the alpha planes among them.
TEST(VideoExport, RawPicturesAreALayoutTheContainerHolds) {
  const struct {
    const char* output;
    const char* pixels;
  } cases[] = {
      {"raw.mov", "rawvideo,uyvy422"},
      {"raw.avi", "rawvideo,uyvy422"},
      {"raw.mkv", "rawvideo,uyvy422"},
      {"raw.nut", "rawvideo,yuva422p"},
  };
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "64x48", 2));
  ASSERT_EQ(Export(folder / "in.kzd", folder / "stored.uyvy", {"-q"}).exit_code, 0);
  for (const auto& c : cases) {
    const Outcome exported = Export(folder / "in.kzd", folder / c.output, {"--codec", "rawvideo"});
    ASSERT_EQ(exported.exit_code, 0) << c.output << ": " << exported;
    EXPECT_EQ(Probe(folder / c.output, "codec_name,pix_fmt"), c.pixels) << c.output;
    ASSERT_TRUE(
        Ffmpeg({"-i", folder / c.output, "-f", "rawvideo", "-pix_fmt", "uyvy422", folder / "decoded"}));
    EXPECT_TRUE(Load(folder / "decoded") == Load(folder / "stored.uyvy")) << c.output;
  }
}

// The frames of `path` as ffmpeg decodes them, 8-bit RGBA.
Bytes DecodedRgba(const std::string& path, const std::string& scratch) {
  EXPECT_TRUE(Ffmpeg({"-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", scratch}));
  return Load(scratch);
}

// RGB pictures are tagged as RGB, never with a YUV matrix that would have
// decoders read them as YUV, and carry the PNG export's colours: the same
// bytes where the codec is lossless, the alpha too where it holds alpha.
TEST(VideoExport, RgbIsTaggedRgbWithThePngExportsColours) {
  const struct {
    const char* codec;
    const char* output;
    const char* tags;  // pix_fmt,color_space
    bool lossless;
    bool alpha;
  } cases[] = {
      {"libx264rgb", "x264rgb.mp4", "gbrp,gbr", false, false},
      {"libx264rgb", "x264rgb.mkv", "gbrp,gbr", false, false},
      {"png", "png.mov", "rgba,gbr", true, true},
      {"png", "png.mkv", "rgba,gbr", true, true},
      {"qtrle", "qtrle.mov", "argb,gbr", true, true},
      {"r210", "r210.mov", "gbrp10le,gbr", true, false},
  };
  const Folder folder;
  constexpr int kWidth = 64, kHeight = 48, kFrames = 2;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "64x48", kFrames));
  ASSERT_EQ(Export(folder / "in.kzd", folder / "f_%d.png", {"-q"}).exit_code, 0);
  Bytes png;
  for (int frame = 0; frame < kFrames; ++frame) {
    const Bytes rgba = DecodePng(folder / ("f_" + std::to_string(frame) + ".png"), kWidth, kHeight);
    png.insert(png.end(), rgba.begin(), rgba.end());
  }
  for (const auto& c : cases) {
    const Outcome exported = Export(folder / "in.kzd", folder / c.output, {"--codec", c.codec, "-q"});
    ASSERT_EQ(exported.exit_code, 0) << c.output << ": " << exported;
    EXPECT_EQ(Probe(folder / c.output, "pix_fmt,color_space"), c.tags) << c.output;
    const Bytes decoded = DecodedRgba(folder / c.output, folder / "decoded.rgba");
    ASSERT_EQ(decoded.size(), png.size()) << c.output;
    double differences = 0;
    int most = 0;
    for (std::size_t i = 0; i < png.size(); ++i) {
      if (i % 4 == 3 && !c.alpha) {
        continue;
      }
      const int difference = std::abs(int(decoded[i]) - int(png[i]));
      differences += difference;
      most = std::max(most, difference);
    }
    const double mean = differences / double(png.size());
    if (c.lossless) {
      EXPECT_EQ(most, 0) << c.output;
    } else {
      // Read as YUV, they were 47 apart on average.
      EXPECT_LT(mean, 4.0) << c.output;
    }
  }
}

// A file with alpha keeps it in every encoder that has a format for it
// beside none for the stored 4:2:2, and a note that says the alpha is left
// out says why, truly.
TEST(VideoExport, AlphaIsKeptWhereTheEncoderHasItAndEveryNoteIsTrue) {
  const struct {
    const char* codec;
    const char* output;
    const char* pixels;
    const char* note;  // "" where none is due
  } cases[] = {
      {"png", "png.mov", "rgba", ""},
      {"qtrle", "qtrle.mov", "argb", ""},
      {"ffv1", "ffv1.mkv", "yuva422p", ""},
      {"libvpx-vp9", "vp9.webm", "yuv422p",
       "libvpx-vp9 keeps alpha only in yuva420p, which holds less of the pictures than yuv422p; the file's "
       "alpha planes are left out"},
      {"mpeg4", "mpeg4.avi", "yuv420p", "mpeg4 keeps no alpha; the file's alpha planes are left out"},
      {"rawvideo", "raw.mov", "uyvy422",
       "raw pictures in mov are uyvy422, the stored 4:2:2 bytes, which hold no alpha"},
  };
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "64x48", 2));
  for (const auto& c : cases) {
    const Outcome exported = Export(folder / "in.kzd", folder / c.output, {"--codec", c.codec});
    ASSERT_EQ(exported.exit_code, 0) << c.output << ": " << exported;
    EXPECT_EQ(Probe(folder / c.output, "pix_fmt"), c.pixels) << c.output;
    if (*c.note == '\0') {
      EXPECT_EQ(exported.err.find("alpha"), std::string::npos) << c.output << ": " << exported;
    } else {
      EXPECT_NE(exported.err.find(c.note), std::string::npos) << c.output << ": " << exported;
    }
  }
}

// The aspect is judged by what the file holds, its pictures included: a
// container that keeps it only in the bitstream is no reason to refuse,
// and a true refusal names the ratio the file holds.
TEST(VideoExport, TheAspectReadBackIsWhatTheStreamHolds) {
  const struct {
    const char* what;
    const char* size;
    const char* output;
    std::vector<std::string> options;
    int exit_code;
    const char* aspect_or_message;
  } cases[] = {
      {"MPEG-2 in a transport stream", "pal", "pal.ts", {}, 0, "16:15"},
      {"MPEG-2 in a BDAV transport stream", "pal", "pal.m2ts", {}, 0, "16:15"},
      {"MPEG-2 in MXF", "pal", "pal.mxf", {}, 0, "16:15"},
      {"H.264 in a transport stream", "pal", "palh.ts", {"--codec", "libx264"}, 0, "16:15"},
      // MPEG-2 codes a display aspect: 4:3 at 720x480 is 9:10 a pixel.
      {"NTSC's 10:11 in MPEG-2",
       "ntsc",
       "ntsc.ts",
       {},
       1,
       "mpegts keeps the pixel aspect ratio 10:11 only as 9:10"},
  };
  const Folder folder;
  for (const auto& c : cases) {
    const std::string kzd = folder / (std::string(c.size) + ".kzd");
    if (!std::filesystem::exists(kzd)) {
      const Outcome written = Kzd({"write", kzd, "--size", c.size, "--frames", "3", "--sar",
                                   std::string(c.size) == "pal" ? "16:15" : "10:11", "-q"});
      ASSERT_EQ(written.exit_code, 0) << written;
    }
    std::vector<std::string> options = c.options;
    options.push_back("-q");
    const Outcome exported = Export(kzd, folder / c.output, options);
    EXPECT_EQ(exported.exit_code, c.exit_code) << c.what << ": " << exported;
    if (c.exit_code == 0) {
      std::string aspect = Probe(folder / c.output, "sample_aspect_ratio");
      aspect.erase(aspect.find_last_not_of(',') + 1);  // the empty side data's field
      EXPECT_EQ(aspect, c.aspect_or_message) << c.what;
    } else {
      EXPECT_NE(exported.err.find(c.aspect_or_message), std::string::npos) << c.what << ": " << exported;
      EXPECT_FALSE(std::filesystem::exists(folder / c.output)) << c.what;
    }
  }
}

// Matroska holds, beside its own codecs, those AVI and QuickTime name:
// ffmpeg writes them there, and reads them back. What it cannot write, or
// not so that it reads back, is still refused.
TEST(VideoExport, MatroskaHoldsTheCodecsItsMuxerWrites) {
  const struct {
    const char* codec;
    int exit_code;
    const char* codec_or_message;
  } cases[] = {
      {"utvideo", 0, "utvideo"},
      {"ffvhuff", 0, "ffvhuff"},
      {"huffyuv", 0, "huffyuv"},
      {"png", 0, "png"},
      {"magicyuv", 0, "magicyuv"},
      {"tiff", 0, "tiff"},
      {"bmp", 2, "matroska cannot hold bmp"},
      {"qtrle", 1, "matroska keeps qtrle so that its pictures do not read back"},
  };
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "64x48", 2));
  for (const auto& c : cases) {
    const std::string output = folder / (std::string(c.codec) + ".mkv");
    const Outcome exported = Export(folder / "in.kzd", output, {"--codec", c.codec, "-q"});
    EXPECT_EQ(exported.exit_code, c.exit_code) << c.codec << ": " << exported;
    if (c.exit_code == 0) {
      EXPECT_EQ(Probe(output, "codec_name"), c.codec_or_message) << c.codec;
    } else {
      EXPECT_NE(exported.err.find(c.codec_or_message), std::string::npos) << c.codec << ": " << exported;
      EXPECT_FALSE(std::filesystem::exists(output)) << c.codec;
    }
  }
  // WebM, Matroska's subset, holds its own codecs alone.
  const Outcome webm = Export(folder / "in.kzd", folder / "utvideo.webm", {"--codec", "utvideo"});
  EXPECT_EQ(webm.exit_code, 2) << webm;
  EXPECT_NE(webm.err.find("webm cannot hold utvideo"), std::string::npos) << webm;
}

// Every field order and colour tag that the file read back lacks is told,
// and none that it keeps.
TEST(VideoExport, TagsTheFileDropsAreNoted) {
  const struct {
    const char* output;
    const char* note;  // "" where the file keeps them all
  } cases[] = {
      {"bb.webm", "webm with libvpx-vp9 keeps no field order (bb here); .mkv keeps them"},
      {"bb.avi",
       "avi with mpeg4 keeps no field order (bb here), no range tag (tv here) and no matrix tag (bt470bg "
       "here); .mkv keeps them"},
      {"bb.ogv",
       "ogv with libtheora keeps no field order (bb here) and no range tag (tv here); .mkv keeps them"},
      {"bb.mkv", ""},
      {"bb.mov", ""},
      {"bb.mp4", ""},
  };
  const Folder folder;
  const Outcome written = Kzd({"write", folder / "bb.kzd", "--size", "pal", "--frames", "3", "--field-order",
                               // square pixels, which WebM keeps
                               "bb", "--depth", "24", "--sar", "1:1", "-q"});
  ASSERT_EQ(written.exit_code, 0) << written;
  for (const auto& c : cases) {
    const Outcome exported = Export(folder / "bb.kzd", folder / c.output, {});
    ASSERT_EQ(exported.exit_code, 0) << c.output << ": " << exported;
    if (*c.note == '\0') {
      EXPECT_EQ(exported.err.find("note:"), std::string::npos) << c.output << ": " << exported;
    } else {
      EXPECT_NE(exported.err.find("kzd: note: " + std::string(c.note) + "\n"), std::string::npos)
          << c.output << ": " << exported;
    }
  }
}

}  // namespace
}  // namespace kzd_test
