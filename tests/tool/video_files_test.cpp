// Video files in and out through the ffmpeg libraries, checked against what
// ffmpeg's own command line makes of the same files. The inputs are made
// with ffmpeg at test time; the tags are read back with ffprobe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ffmpeg_run.h"
#include "kzd_reader.h"
#include "kzd_run.h"

namespace kzd_test {
namespace {

// A few frames of ffmpeg's test pattern, through `filters`, encoded as `codec`.
std::vector<std::string> TestInput(const std::string& size, const std::string& filters,
                                   const std::vector<std::string>& codec, const std::string& path) {
  std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=25:d=0.2" + filters};
  args.insert(args.end(), codec.begin(), codec.end());
  args.push_back(path);
  return args;
}

// kzd write's options that store `timing`, the parts it leaves unset left out.
std::vector<std::string> TimingOptions(const KZDPictureTiming& timing) {
  std::vector<std::string> options;
  if (timing.rate_num != 0) {
    options.insert(options.end(),
                   {"--rate", std::to_string(timing.rate_num) + "/" + std::to_string(timing.rate_den)});
  }
  if (timing.sar_num != 0) {
    options.insert(options.end(),
                   {"--sar", std::to_string(timing.sar_num) + ":" + std::to_string(timing.sar_den)});
  }
  static const char* const kOrders[] = {"", "tt", "bb", "progressive"};
  if (timing.field_order != KZD_FIELD_ORDER_UNSET) {
    options.insert(options.end(), {"--field-order", kOrders[timing.field_order]});
  }
  return options;
}

// kzd write of the BGRA pipe's frames in piped.bgra, of `size`, into
// piped.kzd, with the timing kzd write stored in direct.kzd: the file that
// should be direct.kzd byte for byte.
Outcome WritePipedLikeDirect(const Folder& folder, const std::string& size) {
  RunOptions pipe;
  pipe.input = folder / "piped.bgra";
  std::vector<std::string> args{"write", folder / "piped.kzd", "--raw", size, "-", "-q", "-y"};
  const std::vector<std::string> timing = TimingOptions(kzd::Reader(folder / "direct.kzd").info().timing);
  args.insert(args.end(), timing.begin(), timing.end());
  return Kzd(args, pipe);
}

struct SourceCase {
  const char* what;
  const char* filters;  // after the pattern
  std::vector<std::string> codec;
  const char* name;
  const char* size = "64x48";
};

// The whole point of reading video: the frames are the ones the usual pipe
// gives, so a file written either way, given the same timing, is the same.
TEST(VideoIn, FramesAreWhatTheFfmpegBgraPipeGives) {
  const std::vector<SourceCase> cases = {
      {"RGBA with alpha",
       ",format=rgba,geq=r='X*4':g='Y*5':b='(X+Y)*2':a='X*3+Y'",
       {"-c:v", "ffv1"},
       "rgba.mkv"},
      {"RGB", ",format=rgb24", {"-c:v", "png"}, "rgb.mov"},
      {"YUV 4:2:0, untagged", "", {"-pix_fmt", "yuv420p", "-c:v", "libx264"}, "yuv420.mp4"},
      // Tagged studio range, 4:2:2 is stored exactly instead (exact_import_test).
      {"YUV 4:2:2, untagged", ",format=yuv422p,setparams=range=unknown", {"-c:v", "ffv1"}, "yuv422.mkv"},
      {"YUV 4:2:0 tagged BT.709",
       "",
       {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_range", "tv", "-c:v", "libx264"},
       "bt709.mp4"},
      {"YUV 4:2:2 tagged full range",
       "",
       {"-pix_fmt", "yuv422p", "-color_range", "pc", "-c:v", "ffv1"},
       "pc.mkv"},
      {"JPEG's full-range YUV", "", {"-pix_fmt", "yuvj420p", "-c:v", "mjpeg"}, "mjpeg.avi"},
      {"y4m", "", {"-pix_fmt", "yuv420p"}, "in.y4m"},
      // Elementary streams, whose first picture is timed a frame after the start they leave unknown.
      {"an MPEG-2 elementary stream", "", {"-c:v", "mpeg2video"}, "es.m2v"},
      {"an MPEG-4 elementary stream", "", {"-c:v", "mpeg4", "-bf", "2"}, "es.m4v"},
      {"H.264 in Annex B", "", {"-c:v", "libx264"}, "es.h264"},
      {"HEVC in Annex B", "", {"-c:v", "libx265", "-x265-params", "log-level=none"}, "es.hevc"},
      // Audio that starts a little before the video, which the pipe, reading
      // only the video, does not wait for where timestamps may restart.
      {"H.264 and AAC in a transport stream",
       "",
       {"-f", "lavfi", "-i", "sine=d=0.2", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-c:a", "aac"},
       "av.ts"},
      {"MPEG-2 in a program stream, 0.5 s after its audio",
       "",
       {"-f", "lavfi", "-i", "sine=d=0.7", "-map", "0:v", "-map", "1:a", "-vf", "setpts=PTS+0.5/TB", "-c:v",
        "mpeg2video", "-c:a", "mp2", "-f", "mpeg"},
       "av.mpg"},
      // Lines shorter than the scaler's vectors, and one of an odd width.
      {"a narrow picture", "", {"-pix_fmt", "yuv420p", "-c:v", "ffv1"}, "narrow.mkv", "8x4"},
      {"an odd width", ",format=rgb24", {"-c:v", "ffv1"}, "odd.mkv", "33x24"},
  };
  const Folder folder;
  for (const SourceCase& c : cases) {
    const std::string input = folder / c.name;
    ASSERT_TRUE(Ffmpeg(TestInput(c.size, c.filters, c.codec, input))) << c.what;
    ASSERT_TRUE(Ffmpeg({"-i", input, "-pix_fmt", "bgra", "-f", "rawvideo", folder / "piped.bgra"})) << c.what;
    const Outcome direct = Kzd({"write", folder / "direct.kzd", input, "-q", "-y"});
    ASSERT_EQ(direct.exit_code, 0) << c.what << ": " << direct;
    const Outcome piped = WritePipedLikeDirect(folder, c.size);
    ASSERT_EQ(piped.exit_code, 0) << c.what << ": " << piped;
    EXPECT_EQ(JsonField(folder / "direct.kzd", "frame_count"), "5") << c.what;
    EXPECT_TRUE(Load(folder / "direct.kzd") == Load(folder / "piped.kzd")) << c.what;
  }
}

// VP9 carries its alpha beside the pictures, which only libvpx's decoder
// reads: the frames are those of the BGRA pipe through that decoder, alpha
// and all, not the built-in decoder's opaque ones. FFV1 codes it in the
// pictures, although ffmpeg marks its Matroska stream as VP9's: no alpha is
// said to be lost.
TEST(VideoIn, AlphaIsKeptWhereverItIsCoded) {
  const struct {
    std::vector<std::string> codec;
    const char* name;
    std::vector<std::string> decoder;  // the pipe's, where it is not the default
  } cases[] = {
      {{"-c:v", "libvpx-vp9", "-deadline", "realtime"}, "alpha.webm", {"-c:v", "libvpx-vp9"}},
      {{"-c:v", "ffv1"}, "alpha.mkv", {}},
  };
  const Folder folder;
  for (const auto& c : cases) {
    ASSERT_TRUE(
        Ffmpeg(TestInput("64x48", ",format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='X*4'",
                         c.codec, folder / c.name)))
        << c.name;
    std::vector<std::string> pipe = c.decoder;
    pipe.insert(pipe.end(),
                {"-i", folder / c.name, "-pix_fmt", "bgra", "-f", "rawvideo", folder / "piped.bgra"});
    ASSERT_TRUE(Ffmpeg(pipe)) << c.name;
    const Outcome direct = Kzd({"write", folder / "direct.kzd", folder / c.name, "-y"});
    ASSERT_EQ(direct.exit_code, 0) << c.name << ": " << direct;
    EXPECT_EQ(direct.out.find("alpha is lost"), std::string::npos) << c.name << ": " << direct;
    ASSERT_EQ(WritePipedLikeDirect(folder, "64x48").exit_code, 0) << c.name;
    EXPECT_TRUE(Load(folder / "direct.kzd") == Load(folder / "piped.kzd")) << c.name;
  }
}

// `mov` with its video track's matrix made {a b; c d} (16.16 fixed point),
// its translation left as it is: how QuickTime and MP4 say how the pictures
// are shown.
Bytes WithTrackMatrix(Bytes mov, const std::array<double, 4>& abcd) {
  const std::string box = "tkhd";
  const auto at = std::search(mov.begin(), mov.end(), box.begin(), box.end());
  EXPECT_NE(at, mov.end()) << "no tkhd";
  EXPECT_EQ(at[4], 0) << "not a version 0 tkhd";
  if (at == mov.end()) {
    return mov;
  }
  // After the version, flags, times, track, duration, layer, group and volume.
  const auto matrix = at + 4 + 40;
  for (const auto& [place, value] : {std::pair{0, abcd[0]}, {1, abcd[1]}, {3, abcd[2]}, {4, abcd[3]}}) {
    const auto fixed = std::uint32_t(std::int32_t(std::lround(value * 65536)));
    for (int byte = 0; byte < 4; ++byte) {
      matrix[4 * place + byte] = std::uint8_t(fixed >> (24 - 8 * byte));
    }
  }
  return mov;
}

// A stream's display matrix turns its pictures as ffmpeg's command line
// turns them by default, a quarter turn trading width and height: the
// frames are the BGRA pipe's, and the summary says what was done.
TEST(VideoIn, PicturesAreTurnedAsTheDisplayMatrixSays) {
  const struct {
    const char* what;
    std::array<double, 4> matrix;
    const char* size;
    const char* remark;
  } cases[] = {
      {"a quarter clockwise", {0, 1, -1, 0}, "48x64", "turned a quarter clockwise"},
      {"a quarter anticlockwise", {0, -1, 1, 0}, "48x64", "turned a quarter anticlockwise"},
      {"half round", {-1, 0, 0, -1}, "64x48", "turned half round"},
      {"mirrored", {-1, 0, 0, 1}, "64x48", "mirrored"},
      {"upside down", {1, 0, 0, -1}, "64x48", "flipped upside down"},
      {"a quarter and a flip",
       {0, 1, 1, 0},
       "48x64",
       "turned a quarter anticlockwise and flipped upside down"},
      {"a quarter the other way and a flip",
       {0, -1, -1, 0},
       "48x64",
       "turned a quarter clockwise and flipped upside down"},
      {"45 degrees", {0.7071, 0.7071, -0.7071, 0.7071}, "64x48", "turned 45 degrees clockwise"},
  };
  const Folder folder;
  // Studio-range 4:2:2, which is stored exactly when it is not turned, and the usual 4:2:0.
  for (const char* pixels : {"yuv420p", "yuv422p"}) {
    ASSERT_TRUE(Ffmpeg(
        TestInput("64x48", ",setsar=10/11", {"-c:v", "mpeg2video", "-pix_fmt", pixels}, folder / "in.mov")));
    for (const auto& c : cases) {
      const std::string what = std::string(c.what) + ", " + pixels;
      Store(folder / "turned.mov", WithTrackMatrix(Load(folder / "in.mov"), c.matrix));
      ASSERT_TRUE(
          Ffmpeg({"-i", folder / "turned.mov", "-pix_fmt", "bgra", "-f", "rawvideo", folder / "piped.bgra"}))
          << what;
      const Outcome direct = Kzd({"write", folder / "direct.kzd", folder / "turned.mov", "-y"});
      ASSERT_EQ(direct.exit_code, 0) << what << ": " << direct;
      EXPECT_NE(direct.out.find(std::string("its pictures are ") + c.remark + ", as its display matrix says"),
                std::string::npos)
          << what << ": " << direct;
      EXPECT_EQ(JsonField(folder / "direct.kzd", "width") + "x" + JsonField(folder / "direct.kzd", "height"),
                c.size)
          << what;
      // The pixels' aspect turns with them, as ffmpeg's transpose turns it.
      EXPECT_EQ(JsonField(folder / "direct.kzd", "sar"),
                std::string(c.size) == "48x64" ? "\"11:10\"" : "\"10:11\"")
          << what;
      const Outcome piped = WritePipedLikeDirect(folder, c.size);
      ASSERT_EQ(piped.exit_code, 0) << what << ": " << piped;
      EXPECT_TRUE(Load(folder / "direct.kzd") == Load(folder / "piped.kzd")) << what;
    }
  }
}

// H.264 can carry the turn in its pictures instead, which wins over the
// stream's, as in ffmpeg, and is kept for every frame. ffmpeg turns only
// the picture that carries it and stretches those after it to the size it
// settled on, so only the first frame is the pipe's.
TEST(VideoIn, ATurnThePicturesAskForIsKeptForEveryFrame) {
  const Folder folder;
  ASSERT_TRUE(Ffmpeg(TestInput("64x48", "", {"-c:v", "libx264"}, folder / "in.mp4")));
  ASSERT_TRUE(Ffmpeg({"-i", folder / "in.mp4", "-c", "copy", "-bsf:v",
                      "h264_metadata=display_orientation=insert:rotate=90", folder / "turned.mp4"}));
  ASSERT_TRUE(
      Ffmpeg({"-i", folder / "turned.mp4", "-pix_fmt", "bgra", "-f", "rawvideo", folder / "piped.bgra"}));
  const Outcome written = Kzd({"write", folder / "out.kzd", folder / "turned.mp4", "-y"});
  ASSERT_EQ(written.exit_code, 0) << written;
  EXPECT_NE(written.out.find("its pictures are turned a quarter anticlockwise, as its pictures say"),
            std::string::npos)
      << written;
  EXPECT_EQ(JsonField(folder / "out.kzd", "width") + "x" + JsonField(folder / "out.kzd", "height"), "48x64");
  ASSERT_EQ(Kzd({"export", folder / "out.kzd", "-o", folder / "out.uyvy", "-q", "-y"}).exit_code, 0);
  ASSERT_EQ(
      Kzd({"write", folder / "piped.kzd", "--raw", "48x64", folder / "piped.bgra", "-q", "-y"}).exit_code, 0);
  ASSERT_EQ(Kzd({"export", folder / "piped.kzd", "-o", folder / "piped.uyvy", "-q", "-y"}).exit_code, 0);
  const Bytes turned = Load(folder / "out.uyvy");
  const Bytes piped = Load(folder / "piped.uyvy");
  const std::size_t frame_bytes = 48 * 64 * 2;
  ASSERT_EQ(turned.size(), 5 * frame_bytes);
  ASSERT_EQ(piped.size(), 5 * frame_bytes);
  EXPECT_TRUE(std::equal(turned.begin(), turned.begin() + frame_bytes, piped.begin()));
}

struct TimingCase {
  const char* what;
  std::vector<std::string> make;  // ffmpeg's arguments after the pattern
  const char* name;
  std::vector<std::string> options;  // kzd write's, after the input
  KZDPictureTiming expected;
};

TEST(VideoIn, TheStreamsTimingIsStored) {
  const std::vector<TimingCase> cases = {
      {"interlaced y4m",
       {"-vf", "setsar=10/11", "-r", "30000/1001", "-pix_fmt", "yuv422p", "-field_order", "bb"},
       "bb.y4m",
       {},
       {30000, 1001, 10, 11, KZD_FIELD_ORDER_BOTTOM_FIRST}},
      {"top field first in QuickTime",
       {"-vf", "setsar=12/11", "-r", "25", "-c:v", "prores_ks", "-flags", "+ildct", "-field_order", "tt"},
       "tt.mov",
       {},
       {25, 1, 12, 11, KZD_FIELD_ORDER_TOP_FIRST}},
      // ffmpeg tags these TB and BT, whatever the container: the pictures say which field is first.
      {"top field first ProRes, as ffmpeg tags it",
       {"-vf", "setfield=tff", "-c:v", "prores_ks", "-flags", "+ildct"},
       "tff.mov",
       {},
       {25, 1, 1, 1, KZD_FIELD_ORDER_TOP_FIRST}},
      {"bottom field first ProRes, as ffmpeg tags it",
       {"-vf", "setfield=bff", "-c:v", "prores_ks", "-flags", "+ildct"},
       "bff.mov",
       {},
       {25, 1, 1, 1, KZD_FIELD_ORDER_BOTTOM_FIRST}},
      {"top field first MPEG-2 in Matroska",
       {"-vf", "setfield=tff", "-c:v", "mpeg2video", "-flags", "+ildct+ilme"},
       "tff.mkv",
       {},
       {25, 1, 1, 1, KZD_FIELD_ORDER_TOP_FIRST}},
      {"bottom field first MPEG-2 in Matroska",
       {"-vf", "setfield=bff", "-c:v", "mpeg2video", "-flags", "+ildct+ilme"},
       "bff.mkv",
       {},
       {25, 1, 1, 1, KZD_FIELD_ORDER_BOTTOM_FIRST}},
      {"bottom field first MPEG-2 in a program stream, tagged bb",
       {"-vf", "setfield=bff", "-c:v", "mpeg2video", "-flags", "+ildct+ilme"},
       "bff.mpg",
       {},
       {25, 1, 1, 1, KZD_FIELD_ORDER_BOTTOM_FIRST}},
      // Coded as whole pictures, which say nothing of fields: the tag is taken as ffmpeg means it.
      {"top field first frames coded whole as ProRes in QuickTime, tagged tb",
       {"-vf", "setfield=tff", "-c:v", "prores_ks"},
       "tb.mov",
       {},
       {25, 1, 1, 1, KZD_FIELD_ORDER_TOP_FIRST}},
      {"top field first frames coded whole as ProRes in Matroska, tagged tb",
       {"-vf", "setfield=tff", "-c:v", "prores_ks"},
       "tb.mkv",
       {},
       {25, 1, 1, 1, KZD_FIELD_ORDER_TOP_FIRST}},
      {"bottom field first frames coded whole as ProRes in QuickTime, tagged bt",
       {"-vf", "setfield=bff", "-c:v", "prores_ks"},
       "bt.mov",
       {},
       {25, 1, 1, 1, KZD_FIELD_ORDER_BOTTOM_FIRST}},
      {"bottom field first frames coded whole as MPEG-2 in QuickTime, tagged bt",
       {"-vf", "setfield=bff", "-c:v", "mpeg2video"},
       "bt_mpeg2.mov",
       {},
       {25, 1, 1, 1, KZD_FIELD_ORDER_BOTTOM_FIRST}},
      {"progressive Matroska",
       {"-r", "50", "-c:v", "ffv1"},
       "p.mkv",
       {},
       {50, 1, 1, 1, KZD_FIELD_ORDER_PROGRESSIVE}},
      {"the options over the stream's",
       {"-r", "50", "-c:v", "ffv1"},
       "p.mkv",
       {"--rate", "ntsc", "--field-order", "bff"},
       {30000, 1001, 1, 1, KZD_FIELD_ORDER_BOTTOM_FIRST}},
      // Where the container says nothing, the pictures tell.
      {"no field order said: MJPEG in AVI, progressive",
       {"-c:v", "mjpeg"},
       "mjpeg.avi",
       {},
       {25, 1, 1, 1, KZD_FIELD_ORDER_PROGRESSIVE}},
      {"no field order said: GIF, progressive",
       {},
       "anim.gif",
       {},
       {25, 1, 1, 1, KZD_FIELD_ORDER_PROGRESSIVE}},
      {"no field order said: MPEG-2 top field first in a transport stream",
       {"-vf", "setfield=tff", "-c:v", "mpeg2video", "-flags", "+ildct+ilme"},
       "tff.ts",
       {},
       {25, 1, 1, 1, KZD_FIELD_ORDER_TOP_FIRST}},
      {"a PNG, which states no timing: progressive",
       {"-frames:v", "1"},
       "still.png",
       {},
       {0, 0, 0, 0, KZD_FIELD_ORDER_PROGRESSIVE}},
      // Last, for the export below.
      {"no field order said: raw pictures, progressive",
       {"-r", "24", "-c:v", "rawvideo", "-pix_fmt", "bgra"},
       "raw.nut",
       {},
       {24, 1, 1, 1, KZD_FIELD_ORDER_PROGRESSIVE}},
  };
  const Folder folder;
  for (const TimingCase& c : cases) {
    std::vector<std::string> make = TestInput("64x48", "", c.make, folder / c.name);
    ASSERT_TRUE(Ffmpeg(make)) << c.what;
    std::vector<std::string> args{"write", folder / "out.kzd", folder / c.name, "-q", "-y"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome written = Kzd(args);
    ASSERT_EQ(written.exit_code, 0) << c.what << ": " << written;
    const KZDPictureTiming stored = kzd::Reader(folder / "out.kzd").info().timing;
    EXPECT_EQ(stored.rate_num, c.expected.rate_num) << c.what;
    EXPECT_EQ(stored.rate_den, c.expected.rate_den) << c.what;
    EXPECT_EQ(stored.sar_num, c.expected.sar_num) << c.what;
    EXPECT_EQ(stored.sar_den, c.expected.sar_den) << c.what;
    EXPECT_EQ(stored.field_order, c.expected.field_order) << c.what;
  }
  // And out again: the timing reaches the container the file is exported to.
  const Outcome exported = Kzd({"export", folder / "out.kzd", "-o", folder / "out.mov", "-q"});
  ASSERT_EQ(exported.exit_code, 0) << exported;
  EXPECT_EQ(Probe(folder / "out.mov", "r_frame_rate"), "24/1");
  ASSERT_TRUE(Ffmpeg(TestInput("64x48", "", cases[0].make, folder / "bb.y4m")));
  ASSERT_EQ(Kzd({"write", folder / "bb.kzd", folder / "bb.y4m", "-q"}).exit_code, 0);
  ASSERT_EQ(Kzd({"export", folder / "bb.kzd", "-o", folder / "bb.mov", "-q"}).exit_code, 0);
  EXPECT_EQ(Probe(folder / "bb.mov", "sample_aspect_ratio,field_order,r_frame_rate"), "10:11,bb,30000/1001");
}

// DV is bottom field first by its own definition, which a DV file or an AVI
// does not repeat, and QuickTime and Matroska, as ffmpeg writes them, even
// contradict: they tag it progressive. Its pictures win, and the summary
// says so; progressive pictures stay progressive.
TEST(VideoIn, TheFieldOrderIsThePicturesWhereTheContainerSaysNothingOrContradicts) {
  const struct {
    const char* name;
    std::vector<std::string> codec;
    std::uint32_t order;
    bool overridden;
  } cases[] = {
      {"dv.dv", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}, KZD_FIELD_ORDER_BOTTOM_FIRST, false},
      {"dv.avi", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}, KZD_FIELD_ORDER_BOTTOM_FIRST, false},
      {"dv.mov", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}, KZD_FIELD_ORDER_BOTTOM_FIRST, true},
      {"dv.mkv", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}, KZD_FIELD_ORDER_BOTTOM_FIRST, true},
      {"h264.mp4", {"-c:v", "libx264"}, KZD_FIELD_ORDER_PROGRESSIVE, false},
      {"mjpeg.avi", {"-c:v", "mjpeg"}, KZD_FIELD_ORDER_PROGRESSIVE, false},
  };
  const Folder folder;
  for (const auto& c : cases) {
    std::vector<std::string> make{"-f", "lavfi", "-i", "testsrc2=s=720x576:r=25:d=0.08"};
    make.insert(make.end(), c.codec.begin(), c.codec.end());
    make.push_back(folder / c.name);
    ASSERT_TRUE(Ffmpeg(make)) << c.name;
    const Outcome written = Kzd({"write", folder / "out.kzd", folder / c.name, "-y"});
    ASSERT_EQ(written.exit_code, 0) << c.name << ": " << written;
    EXPECT_EQ(kzd::Reader(folder / "out.kzd").info().timing.field_order, c.order) << c.name;
    EXPECT_EQ(written.out.find("its pictures are interlaced bottom field first: its container's progressive "
                               "tag is overridden") != std::string::npos,
              c.overridden)
        << c.name << ": " << written;
  }
}

TEST(VideoIn, AStreamOnStandardInputWithinFrames) {
  const Folder folder;
  ASSERT_TRUE(Ffmpeg(TestInput("64x48", "", {"-c:v", "ffv1", "-f", "nut"}, folder / "in.nut")));
  RunOptions stream;
  stream.input = folder / "in.nut";
  const Outcome written = Kzd({"write", folder / "out.kzd", "-", "--frames", "3", "-q"}, stream);
  ASSERT_EQ(written.exit_code, 0) << written;
  EXPECT_EQ(JsonField(folder / "out.kzd", "frame_count"), "3");
}

struct RefusalCase {
  const char* what;
  const char* input;
  const char* message;
};

// Input that cannot be written is refused before the file exists.
TEST(VideoIn, RefusedWithTheReasonAndNoFileLeft) {
  const std::vector<RefusalCase> cases = {
      {"not video", "junk.bin", "junk.bin is neither a PNG nor video"},
      {"an empty file", "empty.mov", "empty.mov is empty"},
      // Not called a PNG, whatever it was meant to be: the folder's name follows.
      {"a name that is not there", "missing.mov", "cannot open /"},
      {"no video stream", "tone.wav", "tone.wav holds no video stream"},
      {"a codec nothing here decodes", "unknown.mkv", "unknown.mkv: its video (QQV1) is not a codec"},
      {"an odd height", "odd.mkv", "the height must be even"},
      {"an odd height, with the crop", "odd.mkv", "-vf crop=iw:ih-1:0:0"},
  };
  const Folder folder;
  Store(folder / "junk.bin", Bytes(4096, 0x5a));
  Store(folder / "empty.mov", Bytes());
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=d=0.2", folder / "tone.wav"}));
  ASSERT_TRUE(Ffmpeg(TestInput("64x47", ",format=yuv444p", {"-c:v", "ffv1"}, folder / "odd.mkv")));
  // A Matroska file whose codec's fourcc no decoder knows: FFV1's, renamed.
  ASSERT_TRUE(Ffmpeg(TestInput("64x48", "", {"-c:v", "ffv1"}, folder / "ffv1.mkv")));
  Bytes bytes = Load(folder / "ffv1.mkv");
  const std::string fourcc = "FFV1";
  const auto at = std::search(bytes.begin(), bytes.end(), fourcc.begin(), fourcc.end());
  ASSERT_NE(at, bytes.end());
  std::copy_n("QQV1", 4, at);
  Store(folder / "unknown.mkv", bytes);
  for (const RefusalCase& c : cases) {
    const Outcome outcome = Kzd({"write", folder / "out.kzd", folder / c.input});
    EXPECT_EQ(outcome.exit_code, 1) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": " << outcome;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.kzd")) << c.what;
  }
}

// The crop that the refusal of an odd height gives, run as it is given,
// keeps a bottom-first source bottom first.
TEST(VideoIn, TheOddHeightCropKeepsTheFieldOrder) {
  const Folder folder;
  ASSERT_TRUE(Ffmpeg(
      TestInput("64x47", ",format=yuv444p", {"-c:v", "ffv1", "-field_order", "bb"}, folder / "odd.mkv")));
  const Outcome refused = Kzd({"write", folder / "out.kzd", folder / "odd.mkv"});
  ASSERT_EQ(refused.exit_code, 1) << refused;
  const std::size_t hint = refused.err.find("  ffmpeg -i ");
  ASSERT_NE(hint, std::string::npos) << refused;
  std::string command = refused.err.substr(hint, refused.err.find('\n', hint) - hint);
  command.replace(command.find("OUT.kzd"), 7, "\"$2\"");
  const std::string tool_folder = std::filesystem::path(KzdPath()).parent_path().string();
  const Outcome cropped = RunProgram(
      {"sh", "-c", "PATH=\"$1:$PATH\"; " + command + " -q", "sh", tool_folder, folder / "out.kzd"});
  ASSERT_EQ(cropped.exit_code, 0) << command << ": " << cropped;
  EXPECT_EQ(kzd::Reader(folder / "out.kzd").info().timing.field_order, KZD_FIELD_ORDER_BOTTOM_FIRST)
      << command;
}

// Frames before the fault are kept in a closed file, and the fault's frame named.
TEST(VideoIn, StopsAtTheFrameWhereTheInputGoesWrong) {
  const Folder folder;
  // A size change: two raw H.264 streams one after the other.
  ASSERT_TRUE(Ffmpeg(TestInput("64x48", "", {"-c:v", "libx264", "-f", "h264"}, folder / "a.h264")));
  ASSERT_TRUE(Ffmpeg(TestInput("32x24", "", {"-c:v", "libx264", "-f", "h264"}, folder / "b.h264")));
  Bytes joined = Load(folder / "a.h264");
  const Bytes second = Load(folder / "b.h264");
  joined.insert(joined.end(), second.begin(), second.end());
  Store(folder / "resized.h264", joined);
  // Damage: bytes flipped in the later frames of FFV1 whose slices carry checksums.
  ASSERT_TRUE(
      Ffmpeg(TestInput("64x48", "", {"-c:v", "ffv1", "-level", "3", "-slicecrc", "1"}, folder / "crc.mkv")));
  Bytes damaged = Load(folder / "crc.mkv");
  for (std::size_t i = damaged.size() * 6 / 10; i < damaged.size() * 6 / 10 + 200; ++i) {
    damaged[i] ^= 0x55;
  }
  Store(folder / "damaged.mkv", damaged);

  const std::vector<RefusalCase> cases = {
      {"a size change", "resized.h264", "frame 5: "},
      {"a size change, named", "resized.h264", "changes size here, from 64x48 to 32x24"},
      {"damaged input", "damaged.mkv", "damaged.mkv is damaged here"},
  };
  for (const RefusalCase& c : cases) {
    const Outcome outcome = Kzd({"write", folder / "out.kzd", folder / c.input, "-y"});
    EXPECT_EQ(outcome.exit_code, 1) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": " << outcome;
    // The frame named is the first not kept, and those before it are all there.
    const std::string kept = JsonField(folder / "out.kzd", "frame_count");
    EXPECT_NE(kept, "0") << c.what;
    EXPECT_NE(outcome.err.find("frame " + kept + ": "), std::string::npos) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find("(closed with " + kept + " frame"), std::string::npos)
        << c.what << ": " << outcome;
  }
}

struct CutCase {
  const char* what;
  std::vector<std::string> make;  // ffmpeg's arguments after the pattern
  bool on_standard_input;
  bool cut_short;  // whether kzd can tell: the container declared more frames
  int percent_kept = 50;
  int frames = 200;  // at 25 a second
};

// Where the first FLV tag that ends at or past `from` ends: a cut there
// leaves every packet before it whole.
std::size_t FlvTagEndFrom(const Bytes& flv, std::size_t from) {
  std::size_t at = 9 + 4;  // the header, and the size of the tag before the first, none
  while (at < from && at + 11 <= flv.size()) {
    const std::size_t data = std::size_t(flv[at + 1]) << 16 | std::size_t(flv[at + 2]) << 8 | flv[at + 3];
    at += 11 + data + 4;
  }
  return std::min(at, flv.size());
}

// A file cut short keeps the frames that came, and says how many were
// missing where its container declared them, through a pipe as from a
// file; a count that is no promise (a y4m file's own size) is not held
// against it.
TEST(VideoIn, AFileCutShortIsToldByTheFramesItDeclares) {
  const std::vector<CutCase> cases = {
      {"Matroska, its duration stated", {"-c:v", "ffv1", "-f", "matroska"}, false, true},
      {"Matroska on standard input", {"-c:v", "ffv1", "-f", "matroska"}, true, true},
      // Only the last frame missing: no tolerance may let it go.
      {"Matroska cut at 99 %", {"-c:v", "ffv1", "-f", "matroska"}, false, true, 99, 50},
      {"WebM cut at 99 %",
       {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-f", "webm"},
       false,
       true,
       99,
       50},
      {"y4m, cut at a frame's end", {"-pix_fmt", "yuv422p", "-f", "yuv4mpegpipe"}, false, false},
      // Cut between two packets, which state no duration: the duration the file declares tells.
      {"FLV, cut at a packet's end", {"-c:v", "flv1", "-f", "flv"}, false, true},
  };
  const Folder folder;
  for (const CutCase& c : cases) {
    std::vector<std::string> make{"-f", "lavfi", "-i",
                                  "testsrc2=s=64x48:r=25:d=" + std::to_string(c.frames / 25.0)};
    make.insert(make.end(), c.make.begin(), c.make.end());
    make.push_back(folder / "whole");
    ASSERT_TRUE(Ffmpeg(make)) << c.what;
    Bytes bytes = Load(folder / "whole");
    if (c.make.back() == "yuv4mpegpipe") {
      // Its header, then 200 frames of "FRAME\n" and 64x48 4:2:2: half of them kept.
      const std::size_t frame_bytes = 6 + 64 * 48 * 2;
      bytes.resize(bytes.size() - 100 * frame_bytes);
    } else if (c.make.back() == "flv") {
      bytes.resize(FlvTagEndFrom(bytes, bytes.size() * c.percent_kept / 100));
    } else {
      bytes.resize(bytes.size() * c.percent_kept / 100);
    }
    Store(folder / "cut", bytes);
    // Through a pipe, which neither seeks nor has a size.
    const Outcome outcome = KzdWriteVideo(folder / "out.kzd", folder / "cut", c.on_standard_input);
    const std::string kept = JsonField(folder / "out.kzd", "frame_count");
    EXPECT_NE(kept, "0") << c.what;
    EXPECT_NE(kept, std::to_string(c.frames)) << c.what;
    if (c.cut_short) {
      EXPECT_EQ(outcome.exit_code, 1) << c.what << ": " << outcome;
      EXPECT_NE(outcome.err.find(" ends after " + kept + " of " + std::to_string(c.frames) + " frames"),
                std::string::npos)
          << c.what << ": " << outcome;
      EXPECT_NE(outcome.err.find("(closed with " + kept + " frames)"), std::string::npos)
          << c.what << ": " << outcome;
    } else {
      EXPECT_EQ(outcome.exit_code, 0) << c.what << ": " << outcome;
    }
  }
}

// A y4m stream cut inside a frame, from a file or a pipe: the whole frames
// before it are kept, and the cut is named where it is.
TEST(VideoIn, AY4mCutInsideAFrameIsNamed) {
  const Folder folder;
  ASSERT_TRUE(
      Ffmpeg(TestInput("64x48", "", {"-pix_fmt", "yuv422p", "-f", "yuv4mpegpipe"}, folder / "whole")));
  const std::size_t frame_bytes = 6 + 64 * 48 * 2;  // "FRAME\n" and 4:2:2
  const Bytes whole = Load(folder / "whole");
  for (const std::size_t into : {std::size_t(1), std::size_t(6), frame_bytes / 2, frame_bytes - 1}) {
    Store(folder / "cut.y4m", Bytes(whole.begin(), whole.end() - 3 * frame_bytes + into));
    for (const bool piped : {false, true}) {
      const Outcome outcome = KzdWriteVideo(folder / "out.kzd", folder / "cut.y4m", piped);
      const std::string what = std::to_string(into) + " bytes into frame 2" + (piped ? ", piped" : "");
      EXPECT_EQ(outcome.exit_code, 1) << what << ": " << outcome;
      EXPECT_NE(outcome.err.find("frame 2: "), std::string::npos) << what << ": " << outcome;
      // kzd reads a y4m file itself and libav reads the pipe: both call it cut.
      EXPECT_NE(outcome.err.find("cut short"), std::string::npos) << what << ": " << outcome;
      EXPECT_EQ(JsonField(folder / "out.kzd", "frame_count"), "2") << what;
    }
  }
}

// A duration that the libraries work out from the last timestamps is no
// promise of a frame count, and a packet that states no duration (FLV's,
// fragmented QuickTime's) lasts a frame: a whole file is written whole,
// exit 0, from a file as through a pipe.
TEST(VideoIn, AWholeFileIsNeverCalledCutShort) {
  const struct {
    const char* what;
    std::vector<std::string> make;
    bool on_standard_input = false;
    // Then copied into this container (none: not copied), from this time on.
    const char* copied_into = nullptr;
    const char* copied_from = "0";
    const char* frames = "10";
  } cases[] = {
      // The packets before the trim's start are in the file, counted among
      // its frames, and marked to be dropped after decoding.
      {"a trim of QuickTime copied out from inside a group of pictures",
       {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=1.2", "-c:v", "libx264", "-g", "15", "-f", "mp4"},
       false,
       "mp4",
       "0.8"},
      // Its length counts ticks of 1/50 s, two for each of its 10 pictures,
      // which the pipe shows at 50 frames a second: each twice, the last once.
      {"an AVI copied from QuickTime",
       {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=0.4", "-c:v", "mjpeg", "-f", "mov"},
       false,
       "avi",
       "0",
       "19"},
      {"NUT of 10 H.264 frames at 59.94, its duration estimated",
       {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=60000/1001", "-frames:v", "10", "-c:v", "libx264", "-f",
        "nut"}},
      {"transport stream, its duration estimated",
       {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=60000/1001", "-frames:v", "10", "-c:v", "libx264", "-f",
        "mpegts"}},
      {"fragmented QuickTime, ProRes",
       {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=0.4", "-c:v", "prores_ks", "-movflags",
        "frag_keyframe+empty_moov", "-f", "mov"}},
      {"fragmented QuickTime, MJPEG, on standard input",
       {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=0.4", "-c:v", "mjpeg", "-movflags",
        "frag_keyframe+empty_moov", "-f", "mov"},
       true},
      {"FLV", {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=0.4", "-c:v", "flv1", "-f", "flv"}},
      // kzd's own export to standard output, piped back in.
      {"kzd export -o - --format mov", {}, true},
  };
  const Folder folder;
  for (const auto& c : cases) {
    if (c.make.empty()) {
      ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "64x48", 10));
      RunOptions to_file;
      to_file.output = folder / "whole";
      ASSERT_EQ(Kzd({"export", folder / "in.kzd", "-o", "-", "--format", "mov", "-q"}, to_file).exit_code, 0);
    } else {
      std::vector<std::string> make = c.make;
      make.push_back(folder / "whole");
      ASSERT_TRUE(Ffmpeg(make)) << c.what;
    }
    if (c.copied_into != nullptr) {
      std::filesystem::rename(folder / "whole", folder / "made");
      ASSERT_TRUE(Ffmpeg(
          {"-ss", c.copied_from, "-i", folder / "made", "-c", "copy", "-f", c.copied_into, folder / "whole"}))
          << c.what;
    }
    const Outcome outcome = KzdWriteVideo(folder / "out.kzd", folder / "whole", c.on_standard_input);
    EXPECT_EQ(outcome.exit_code, 0) << c.what << ": " << outcome;
    EXPECT_EQ(JsonField(folder / "out.kzd", "frame_count"), c.frames) << c.what;
  }
}

// The lossless export is the stored frames exactly: its pictures decode to
// the raw UYVY export and its alpha to the PNG export's.
TEST(VideoOut, Ffv1IsTheStoredFramesExactly) {
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "64x48", 4));
  for (const char* output : {"out.mkv", "out.uyvy", "frame_%d.png"}) {
    const Outcome exported = Kzd({"export", folder / "in.kzd", "-o", folder / output, "-q"});
    ASSERT_EQ(exported.exit_code, 0) << output << ": " << exported;
  }
  EXPECT_EQ(Probe(folder / "out.mkv", "codec_name,pix_fmt"), "ffv1,yuva422p");
  ASSERT_TRUE(
      Ffmpeg({"-i", folder / "out.mkv", "-f", "rawvideo", "-pix_fmt", "uyvy422", folder / "decoded.uyvy"}));
  EXPECT_TRUE(Load(folder / "decoded.uyvy") == Load(folder / "out.uyvy"));
  ASSERT_TRUE(Ffmpeg({"-i", folder / "out.mkv", "-vf", "alphaextract", "-f", "rawvideo", "-pix_fmt", "gray",
                      folder / "alpha.raw"}));
  const Bytes alpha = Load(folder / "alpha.raw");
  ASSERT_EQ(alpha.size(), 4u * 64 * 48);
  for (std::size_t frame = 0; frame < 4; ++frame) {
    const Bytes rgba = DecodePng(folder / ("frame_" + std::to_string(frame) + ".png"), 64, 48);
    Bytes png_alpha;
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
      png_alpha.push_back(rgba[i]);
    }
    EXPECT_TRUE(Bytes(alpha.begin() + frame * 64 * 48, alpha.begin() + (frame + 1) * 64 * 48) == png_alpha)
        << "frame " << frame;
  }
}

// Peak signal to noise, in dB, of `decoded` chroma samples (at `bits`)
// against the stored 8-bit ones: frames of planar Y, Cb, Cr at 16 bits a
// sample, Cb and Cr `decoded_width` wide, the stored samples every
// `step`th of them. `stored` is the uyvy export.
double ChromaPsnr(const Bytes& decoded, int bits, std::size_t decoded_width, std::size_t step,
                  const Bytes& stored, std::size_t width, std::size_t height) {
  const std::size_t frames = stored.size() / (2 * width * height);
  const std::size_t frame_samples = (width + 2 * decoded_width) * height;
  EXPECT_EQ(decoded.size(), 2 * frames * frame_samples);
  const auto sample = [&decoded](std::size_t at) { return decoded[2 * at] | decoded[2 * at + 1] << 8; };
  double squares = 0;
  std::size_t count = 0;
  for (std::size_t f = 0; f < frames && decoded.size() == 2 * frames * frame_samples; ++f) {
    for (std::size_t plane = 0; plane < 2; ++plane) {
      const std::size_t first = f * frame_samples + width * height + plane * decoded_width * height;
      for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t pair = 0; pair < width / 2; ++pair) {
          const double want = stored[f * 2 * width * height + y * 2 * width + 4 * pair + 2 * plane];
          const double got = sample(first + y * decoded_width + pair * step) / double(1 << (bits - 8));
          squares += (got - want) * (got - want);
          ++count;
        }
      }
    }
  }
  return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (squares / double(count)));
}

// ProRes 4444 holds the chroma of every pixel: the stored 4:2:2 samples
// come back where they sit at least as faithfully as from 422 HQ, which
// holds them as they are.
TEST(VideoOut, ProRes4444KeepsTheStoredChromaSamples) {
  const Folder folder;
  ASSERT_TRUE(Ffmpeg(TestInput("64x48", ",format=rgba", {"-c:v", "ffv1"}, folder / "in.mkv")));
  for (const char* depth : {"32", "24"}) {
    const Outcome written =
        Kzd({"write", folder / (std::string(depth) + ".kzd"), folder / "in.mkv", "--depth", depth, "-q"});
    ASSERT_EQ(written.exit_code, 0) << written;
    const Outcome exported = Kzd({"export", folder / (std::string(depth) + ".kzd"), "-o",
                                  folder / (std::string(depth) + ".mov"), "-q"});
    ASSERT_EQ(exported.exit_code, 0) << exported;
  }
  ASSERT_EQ(Kzd({"export", folder / "24.kzd", "-o", folder / "stored.uyvy", "-q"}).exit_code, 0);
  EXPECT_EQ(Probe(folder / "32.mov", "profile"), "4444");
  EXPECT_EQ(Probe(folder / "24.mov", "profile"), "HQ");
  ASSERT_TRUE(
      Ffmpeg({"-i", folder / "32.mov", "-f", "rawvideo", "-pix_fmt", "yuv444p12le", folder / "4444.raw"}));
  ASSERT_TRUE(
      Ffmpeg({"-i", folder / "24.mov", "-f", "rawvideo", "-pix_fmt", "yuv422p10le", folder / "422.raw"}));
  const Bytes stored = Load(folder / "stored.uyvy");
  const double full = ChromaPsnr(Load(folder / "4444.raw"), 12, 64, 2, stored, 64, 48);
  const double half = ChromaPsnr(Load(folder / "422.raw"), 10, 32, 1, stored, 64, 48);
  EXPECT_GE(full, half) << "4444: " << full << " dB, 422 HQ: " << half << " dB";
}

struct TagCase {
  const char* what;
  const char* size;
  int depth;
  std::vector<std::string> options;  // after export FILE -o OUT
  const char* output;
  const char* entries;
  const char* expected;
};

TEST(VideoOut, EachContainerHasItsCodecAndTags) {
  const char* kColour = "color_range,color_space,color_primaries";
  const char* kColourAndTransfer = "color_range,color_space,color_transfer,color_primaries";
  const std::vector<TagCase> cases = {
      {"mkv: FFV1 with alpha", "64x48", 32, {}, "a.mkv", "codec_name,pix_fmt", "ffv1,yuva422p"},
      {"mkv: FFV1 without alpha", "64x48", 24, {}, "o.mkv", "codec_name,pix_fmt", "ffv1,yuv422p"},
      {"mov: ProRes 4444 with alpha", "64x48", 32, {}, "a.mov", "codec_name,profile", "prores,4444"},
      {"mov: ProRes 422 HQ without",
       "64x48",
       24,
       {},
       "o.mov",
       "codec_name,profile,pix_fmt",
       "prores,HQ,yuv422p10le"},
      {"mp4: H.264 4:2:2", "64x48", 24, {}, "o.mp4", "codec_name,profile,pix_fmt", "h264,High 4:2:2,yuv422p"},
      {"--codec", "64x48", 24, {"--codec", "libx264"}, "x264.mkv", "codec_name", "h264"},
      {"525 lines: smpte170m", "ntsc", 24, {}, "ntsc.mkv", kColour, "tv,smpte170m,smpte170m"},
      {"625 lines: bt470bg", "pal", 24, {}, "pal.mov", kColour, "tv,bt470bg,bt470bg"},
      {"625 lines in H.264", "pal", 24, {}, "pal.mp4", kColour, "tv,bt470bg,bt470bg"},
      // ProRes' own codes: BT.601's one matrix, and the transfer curve BT.709 shares.
      {"625 lines, --codec prores",
       "pal",
       24,
       {"--codec", "prores"},
       "pal_aw.mov",
       kColourAndTransfer,
       "tv,smpte170m,bt709,bt470bg"},
      {"525 lines, --codec prores",
       "ntsc",
       24,
       {"--codec", "prores"},
       "ntsc_aw.mov",
       kColourAndTransfer,
       "tv,smpte170m,bt709,smpte170m"},
      {"the size's timing",
       "ntsc",
       24,
       {},
       "ntsc.mov",
       "sample_aspect_ratio,field_order,r_frame_rate",
       "10:11,tt,30000/1001"},
      {"the options' timing, ProRes",
       "64x48",
       24,
       {"--field-order", "bb", "--sar", "4:3", "--rate", "50"},
       "bb.mov",
       "sample_aspect_ratio,field_order,r_frame_rate",
       "4:3,bb,50/1"},
      {"the options' timing, H.264",
       "64x48",
       24,
       {"--field-order", "bb", "--rate", "30000/1001"},
       "bb.mp4",
       "field_order,r_frame_rate",
       "bb,30000/1001"},
      {"the options' timing, FFV1",
       "64x48",
       24,
       {"--field-order", "progressive", "--sar", "12:11"},
       "p.mkv",
       "sample_aspect_ratio,field_order",
       "12:11,progressive"},
  };
  const Folder folder;
  for (const TagCase& c : cases) {
    const std::string kzd = folder / (std::string(c.size) + "_" + std::to_string(c.depth) + ".kzd");
    if (!std::filesystem::exists(kzd)) {
      const Outcome written =
          Kzd({"write", kzd, "--size", c.size, "--frames", "2", "--depth", std::to_string(c.depth), "-q"});
      ASSERT_EQ(written.exit_code, 0) << written;
    }
    std::vector<std::string> args{"export", kzd, "-o", folder / c.output, "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome exported = Kzd(args);
    ASSERT_EQ(exported.exit_code, 0) << c.what << ": " << exported;
    EXPECT_EQ(Probe(folder / c.output, c.entries), c.expected) << c.what;
  }
}

// NUT holds the rate and the pixel aspect ratio, and the export says what
// it leaves out.
TEST(VideoOut, NutSaysWhatItCannotCarry) {
  const Folder folder;
  const Outcome written = Kzd({"write", folder / "in.kzd", "--size", "pal", "--frames", "2", "--field-order",
                               "bb", "--rate", "50", "-q"});
  ASSERT_EQ(written.exit_code, 0) << written;
  const Outcome exported = Kzd({"export", folder / "in.kzd", "-o", folder / "out.nut", "-q"});
  ASSERT_EQ(exported.exit_code, 0) << exported;
  EXPECT_NE(
      exported.err.find("nut keeps the rate and pixel aspect ratio, but no field order (bb here) and no "
                        "colour tags"),
      std::string::npos)
      << exported;
  EXPECT_EQ(Probe(folder / "out.nut", "codec_name,sample_aspect_ratio,r_frame_rate"), "ffv1,12:11,50/1");
}

// The finest timing each container holds, at its limit: every frame with a
// timestamp of its own, and the aspect as given.
TEST(VideoOut, TimingAtTheContainersLimitIsKept) {
  const struct {
    const char* output;
    std::vector<std::string> options;
    const char* timestamps;  // ffprobe's packet times, in order of presentation
    const char* aspect;
  } cases[] = {
      {"ms.mkv", {"--rate", "1000"}, "0.000000,0.001000,0.002000", "1:1"},
      {"us.mov", {"--rate", "1000000"}, "0.000000,0.000001,0.000002", "1:1"},
      {"us.nut", {"--rate", "1000000"}, "0.000000,0.000001,0.000002", "1:1"},
      {"tall.mkv", {"--sar", "48:1"}, "0.000000,0.040000,0.080000", "48:1"},
      {"wide.mov", {"--sar", "1:64"}, "0.000000,0.040000,0.080000", "1:64"},
  };
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "64x48", 3));
  for (const auto& c : cases) {
    std::vector<std::string> args{"export", folder / "in.kzd", "-o", folder / c.output, "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome exported = Kzd(args);
    ASSERT_EQ(exported.exit_code, 0) << c.output << ": " << exported;
    const Outcome packets = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "packet=pts_time", "-of", "csv=p=0", folder / c.output});
    ASSERT_EQ(packets.exit_code, 0) << packets;
    std::vector<std::string> times;
    for (std::size_t at = 0; at < packets.out.size();) {
      const std::size_t end = packets.out.find('\n', at);
      times.push_back(packets.out.substr(at, end - at));
      at = end == std::string::npos ? end : end + 1;
    }
    std::sort(times.begin(), times.end());
    std::string joined;
    for (const std::string& time : times) {
      joined += (joined.empty() ? "" : ",") + time;
    }
    EXPECT_EQ(joined, c.timestamps) << c.output;
    EXPECT_EQ(Probe(folder / c.output, "sample_aspect_ratio"), c.aspect) << c.output;
  }
}

// A pipe cannot seek back: QuickTime goes out in fragments, each with its index.
TEST(VideoOut, AContainerOnStandardOutput) {
  const std::vector<std::vector<std::string>> cases = {
      {"matroska", "ffv1,yuva422p"}, {"nut", "ffv1,yuva422p"}, {"mov", "prores,yuva444p12le"}};
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "64x48", 3));
  for (const std::vector<std::string>& c : cases) {
    RunOptions to_file;
    to_file.output = folder / ("piped." + c[0]);
    const Outcome exported = Kzd({"export", folder / "in.kzd", "-o", "-", "--format", c[0]}, to_file);
    ASSERT_EQ(exported.exit_code, 0) << c[0] << ": " << exported;
    EXPECT_EQ(Probe(to_file.output, "codec_name,pix_fmt"), c[1]) << c[0];
    const Outcome counted =
        RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=nb_read_frames", "-of", "csv=p=0", to_file.output});
    EXPECT_EQ(counted.exit_code, 0) << c[0] << ": " << counted;
    EXPECT_EQ(counted.out, "3\n") << c[0] << ": " << counted;
  }
}

// QuickTime and MP4 into a named pipe cannot seek back to their index: the
// refusal says so and names what a pipe takes.
TEST(VideoOut, QuickTimeIntoANamedPipeNamesWhatAPipeTakes) {
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "64x48", 2));
  const std::string pipe = folder / "out.pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
  // A reader, so that an export that opens the pipe does not wait for one.
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  for (const std::string container : {"mp4", "mov"}) {
    const Outcome outcome = Kzd({"export", folder / "in.kzd", "-o", pipe, "--format", container, "-y"});
    EXPECT_EQ(outcome.exit_code, 2) << container << ": " << outcome;
    EXPECT_NE(outcome.err.find(container + " writes its index last and must seek back to it"),
              std::string::npos)
        << outcome;
    EXPECT_NE(outcome.err.find("--format matroska"), std::string::npos) << outcome;
    EXPECT_NE(outcome.err.find("fragmented " + container + " to standard output (-o - --format " + container),
              std::string::npos)
        << outcome;
  }
  close(reader);
}

struct FailedExportCase {
  const char* what;
  const char* output;
  std::vector<std::string> options;
  rlim_t file_size_limit;
  const char* message;
};

// An export that fails leaves nothing of its own, and a file it was
// allowed to replace stays as it was.
TEST(VideoOut, AFailedExportLeavesNothingAndKeepsTheFileItWouldReplace) {
  const std::vector<FailedExportCase> cases = {
      {"an audio container",
       "x.mp3",
       {},
       RLIM_INFINITY,
       "mp3 holds audio, and video only as a still picture"},
      {"an audio container by --format",
       "x.bin",
       {"--format", "mp3"},
       RLIM_INFINITY,
       "mp3 holds audio, and video only as a still picture"},
      {"a rate finer than Matroska's milliseconds",
       "x.mkv",
       {"--rate", "1001"},
       RLIM_INFINITY,
       "matroska keeps time in units of 1/1000 s, longer than a frame at 1001 fps"},
      {"a rate finer than WebM's milliseconds",
       "x.webm",
       {"--rate", "1000000"},
       RLIM_INFINITY,
       "webm keeps time in units of 1/1000 s"},
      {"an aspect that leaves less than a pixel",
       "x.mkv",
       {"--sar", "49:1"},
       RLIM_INFINITY,
       "the pixel aspect ratio 49:1 squeezes the 64x48 picture to less than a pixel"},
      {"an aspect that leaves less than a pixel, H.264",
       "x.mp4",
       {"--sar", "1:65"},
       RLIM_INFINITY,
       "1:65 squeezes"},
      {"an aspect that WebM's whole display pixels round",
       "x.webm",
       {"--sar", "12:11"},
       RLIM_INFINITY,
       "webm keeps the pixel aspect ratio 12:11 only as 35:32"},
      {"an aspect that QuickTime rounds",
       "x.mov",
       {"--sar", "100000:99999"},
       RLIM_INFINITY,
       "mov keeps the pixel aspect ratio 100000:99999 only as 1:1"},
      {"a disk that fills part way", "x.mkv", {}, 8000, "File too large"},
      {"a disk that fills part way, QuickTime", "x.mov", {}, 8000, "File too large"},
      {"a disk that fills part way, y4m", "x.y4m", {}, 8000, "File too large"},
      {"a disk that fills part way, uyvy", "x.uyvy", {}, 8000, "File too large"},
  };
  const Folder folder;
  const std::string kzd = folder / "in.kzd";
  ASSERT_TRUE(WritePatternFile(kzd, "64x48", 30));
  const Bytes old(1000, 0x2e);
  for (const FailedExportCase& c : cases) {
    for (const bool replacing : {false, true}) {
      const std::string output = folder / c.output;
      if (replacing) {
        Store(output, old);
      }
      std::vector<std::string> args{"export", kzd, "-o", output, "-q"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      if (replacing) {
        args.push_back("-y");
      }
      RunOptions limited;
      limited.file_size_limit = c.file_size_limit;
      const Outcome outcome = Kzd(args, limited);
      EXPECT_EQ(outcome.exit_code, 1) << c.what << ": " << outcome;
      EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": " << outcome;
      std::vector<std::string> left;
      for (const auto& entry : std::filesystem::directory_iterator(folder / "")) {
        left.push_back(entry.path().filename().string());
      }
      std::vector<std::string> expected =
          replacing ? std::vector<std::string>{c.output, "in.kzd"} : std::vector<std::string>{"in.kzd"};
      std::sort(left.begin(), left.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(left, expected) << c.what << (replacing ? ", replacing" : "");
      if (replacing) {
        EXPECT_TRUE(Load(output) == old) << c.what;
        std::filesystem::remove(output);
      }
    }
  }
}

// Failures while the export is set up, and one part way, end it with the
// reason and nothing written, every object the ffmpeg libraries made for
// it freed (which the sanitizer build checks at exit).
TEST(VideoOut, AFailureAnywhereEndsTheExportCleanly) {
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "64x48", 3));
  std::filesystem::create_directory(folder / "folder.mkv");
  std::filesystem::create_directory(folder / "read-only");
  std::filesystem::permissions(folder / "read-only",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::filesystem::create_symlink(folder / "nowhere/x.mkv", folder / "dangling.mkv");
  const bool root = geteuid() == 0;  // writes into a read-only folder all the same
  const struct {
    const char* what;
    std::string output;
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {"a folder", folder / "folder.mkv", {}, "Is a directory"},
      {"a read-only folder", folder / "read-only/x.mkv", {}, "Permission denied"},
      {"a dangling link", folder / "dangling.mkv", {}, "No such file or directory"},
      {"a rate the encoder refuses",
       folder / "x.mkv",
       {"--codec", "mpeg2video", "--rate", "7"},
       "cannot open the mpeg2video encoder"},
      {"a full device", "/dev/full", {"--format", "mp4"}, "No space left on device"},
  };
  for (const auto& c : cases) {
    if ((root && std::string(c.what) == "a read-only folder") ||
        (c.output == "/dev/full" && !std::filesystem::exists("/dev/full"))) {
      continue;
    }
    std::vector<std::string> args{"export", folder / "in.kzd", "-o", c.output, "-q", "-y"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome outcome = Kzd(args);
    EXPECT_EQ(outcome.exit_code, 1) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": " << outcome;
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "")) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"dangling.mkv", "folder.mkv", "in.kzd", "read-only"}));
}

// kzd beside a video module of another build refuses it, saying so,
// before it calls into it.
TEST(VideoModule, OneFromAnotherBuildIsRefused) {
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "64x48", 1));
  std::filesystem::create_directories(folder / "bin");
  std::filesystem::create_directories(folder / "lib/kzd");
  std::filesystem::copy_file(KzdPath(), folder / "bin/kzd");
  std::filesystem::permissions(folder / "bin/kzd", std::filesystem::perms::owner_all);
  std::filesystem::copy_file(STALE_VIDEO_MODULE, folder / "lib/kzd/video.so");
  const Outcome outcome =
      RunProgram({folder / "bin/kzd", "export", folder / "in.kzd", "-o", folder / "out.mkv"});
  EXPECT_EQ(outcome.exit_code, 1) << outcome;
  EXPECT_NE(outcome.err.find("lib/kzd/video.so is from another build of kzd"), std::string::npos) << outcome;
  EXPECT_FALSE(std::filesystem::exists(folder / "out.mkv"));
}

TEST(VideoOut, WrongChoicesAreUsageErrors) {
  const std::vector<RefusalCase> cases = {
      {"no such codec", "--codec=nope", "'nope' is not a video encoder"},
      {"a codec the container cannot hold", "--codec=ffv1", "mp4 cannot hold ffv1"},
  };
  const Folder folder;
  ASSERT_TRUE(WritePatternFile(folder / "in.kzd", "64x48", 1));
  for (const RefusalCase& c : cases) {
    const Outcome outcome = Kzd({"export", folder / "in.kzd", "-o", folder / "out.mp4", c.input});
    EXPECT_EQ(outcome.exit_code, 2) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": " << outcome;
  }
}

}  // namespace
}  // namespace kzd_test
