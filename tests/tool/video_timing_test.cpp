// The timing kzd write stores: the thousand-over-1001 rates as exactly
// that, however they were written or rounded by a container.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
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

// `mkv` with its video track's DefaultDuration made an EBML Void of the
// same length, as muxers that write none leave it: the rate is then only in
// the timestamps.
Bytes WithoutDefaultDuration(Bytes mkv) {
  const Bytes id = {0x23, 0xe3, 0x83};
  const auto at = std::search(mkv.begin(), mkv.end(), id.begin(), id.end());
  EXPECT_NE(at, mkv.end()) << "no DefaultDuration";
  if (at == mkv.end()) {
    return mkv;
  }
  const std::size_t length = at[3] & 0x7f;  // a one-byte size
  at[0] = 0xec;
  at[1] = std::uint8_t(0x80 | (length + 2));
  std::fill(at + 2, at + 4 + std::ptrdiff_t(length), 0);
  return mkv;
}

// Milliseconds give 119.88 and 120 frames a second the same first
// timestamps, and the libraries then guess 120; the later timestamps tell
// them apart.
TEST(VideoTiming, AWholeRateMillisecondsLeaveOpenIsSettledByTheTimestamps) {
  const struct {
    const char* rate;
    const char* codec;
    const char* stored;
  } cases[] = {{"120000/1001", "ffv1", "120000/1001"},
               {"240000/1001", "ffv1", "240000/1001"},
               {"60000/1001", "ffv1", "60000/1001"},
               {"30000/1001", "ffv1", "30000/1001"},
               {"120", "ffv1", "120/1"},
               // In coding order, B-frames before the frames they follow.
               {"120000/1001", "libx264", "120000/1001"},
               {"120", "libx264", "120/1"},
               {"60", "ffv1", "60/1"}};
  const Folder folder;
  for (const auto& c : cases) {
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", std::string("testsrc2=s=64x48:d=3:r=") + c.rate, "-r", c.rate,
                        "-c:v", c.codec, "-bf", "3", folder / "made.mkv"}))
        << c.rate << " " << c.codec;
    Store(folder / "in.mkv", WithoutDefaultDuration(Load(folder / "made.mkv")));
    const Outcome written = Kzd({"write", folder / "x.kzd", folder / "in.mkv", "-q", "-y"});
    ASSERT_EQ(written.exit_code, 0) << c.rate << " " << c.codec << ": " << written;
    EXPECT_EQ(StoredRate(folder / "x.kzd"), c.stored) << c.rate << " " << c.codec;
  }
}

// `y4m` with the rate in its header made F0:0, "unknown" (the same length
// as ffmpeg's F25:1).
Bytes WithUnknownRate(Bytes y4m) {
  const std::string rate = " F25:1 ";
  const auto at = std::search(y4m.begin(), y4m.end(), rate.begin(), rate.end());
  EXPECT_NE(at, y4m.end()) << "no F25:1";
  if (at != y4m.end()) {
    std::copy_n(" F0:0  ", rate.size(), at);
  }
  return y4m;
}

// An image states no rate, nor a y4m header whose F is 0:0: the libraries'
// guess places the pictures, as in the ffmpeg pipe, but is no rate of the
// input's, and the file stores none, from a file as through a pipe.
TEST(VideoTiming, ARateTheInputDoesNotStateIsNotStored) {
  const struct {
    const char* what;
    std::vector<std::string> make;  // ffmpeg's arguments after the pattern
    const char* name;
    const char* frames;
  } cases[] = {
      {"one JPEG", {"-frames:v", "1"}, "one.jpg", "1"},
      {"y4m 4:2:0, F0:0", {"-pix_fmt", "yuv420p"}, "in.y4m", "5"},
      {"y4m 4:2:2, F0:0", {"-pix_fmt", "yuv422p"}, "in.y4m", "5"},
      {"raw HEVC without timing in its parameter sets",
       {"-c:v", "libx265", "-x265-params", "log-level=none:vui-timing-info=0", "-f", "hevc"},
       "in.hevc",
       "5"},
  };
  const Folder folder;
  for (const auto& c : cases) {
    ASSERT_TRUE(FfmpegPattern("testsrc2=s=64x48:r=25:d=0.2", c.make, folder / c.name)) << c.what;
    if (std::string(c.name) == "in.y4m") {
      Store(folder / c.name, WithUnknownRate(Load(folder / c.name)));
    }
    for (const bool piped : {false, true}) {
      const std::string what = std::string(c.what) + (piped ? ", piped" : "");
      const Outcome written = piped ? RunProgram({"sh", "-c", "cat \"$1\" | \"$2\" write \"$3\" - -y", "sh",
                                                  folder / c.name, KzdPath(), folder / "out.kzd"})
                                    : Kzd({"write", folder / "out.kzd", folder / c.name, "-y"});
      ASSERT_EQ(written.exit_code, 0) << what << ": " << written;
      EXPECT_NE(written.out.find("rate 25 (not stored: the 64x48 default)"), std::string::npos)
          << what << ": " << written;
      EXPECT_EQ(JsonField(folder / "out.kzd", "rate_stored"), "false") << what;
      EXPECT_EQ(JsonField(folder / "out.kzd", "frame_count"), c.frames) << what;
    }
  }
  // The same raw stream with its timing states its rate.
  ASSERT_TRUE(FfmpegPattern("testsrc2=s=64x48:r=30:d=0.2",
                            {"-c:v", "libx265", "-x265-params", "log-level=none", "-f", "hevc"},
                            folder / "timed.hevc"));
  const Outcome timed = Kzd({"write", folder / "out.kzd", folder / "timed.hevc", "-y"});
  ASSERT_EQ(timed.exit_code, 0) << timed;
  EXPECT_NE(timed.out.find("rate 30 (the input's)"), std::string::npos) << timed;
}

// Matroska's clusters, where the file has them: (offset, size) of each.
std::vector<std::pair<std::size_t, std::size_t>> Clusters(const Bytes& mkv) {
  const Bytes id = {0x1f, 0x43, 0xb6, 0x75};
  std::vector<std::size_t> starts;
  for (auto at = std::search(mkv.begin(), mkv.end(), id.begin(), id.end()); at != mkv.end();
       at = std::search(at + 1, mkv.end(), id.begin(), id.end())) {
    starts.push_back(std::size_t(at - mkv.begin()));
  }
  std::vector<std::pair<std::size_t, std::size_t>> clusters;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    clusters.emplace_back(starts[i], starts[i + 1] - starts[i]);
  }
  return clusters;
}

struct RateCase {
  const char* what;
  std::vector<std::string> make;  // ffmpeg's arguments after the 40-frame pattern at 25
  const char* remark;             // in the summary, or with the loss; "" for none
  // A cluster taken out of the middle: the demuxer reports the segment
  // short of its declared size only at its end, which is a loss.
  bool lose_a_cluster = false;
  // The file twice over, as a program stream's parts are joined: the
  // timestamps start again halfway.
  bool joined_to_itself = false;
};

// Pictures whose timestamps do not keep the stream's rate are written as
// the ffmpeg pipe writes them, at a constant rate: a gap filled with the
// picture before it, pictures that come too fast dropped; the summary says
// how many and from where. Where the demuxer reported damage, the same
// frames are kept and the loss is named, exit 1.
TEST(VideoTiming, VariableRateIsWrittenAsTheFfmpegPipeWritesIt) {
  const std::vector<RateCase> cases = {
      {"a gap of 10 frames",
       {"-vf", "select='not(between(n,10,19))'", "-fps_mode", "vfr", "-c:v", "ffv1"},
       "; 10 frames repeated to keep the rate, the first at frame 10"},
      {"10 frames in the time of one",
       {"-vf", "settb=1/1000,setpts='if(lt(N,10),N,if(lt(N,20),10+(N-10)*0.1,N-9))/25/TB'", "-fps_mode",
        "vfr", "-enc_time_base", "1:1000", "-c:v", "ffv1"},
       "; 7 frames dropped to keep the rate, the first at frame 13"},
      {"timestamps off by a fraction of a frame",
       {"-vf", "setpts='(N+if(eq(mod(N,7),3),0.45,0))/25/TB'", "-fps_mode", "vfr", "-c:v", "ffv1"},
       ""},
      // Where the video starts after the audio, ffmpeg fills the time before it with its first picture.
      {"video that starts 0.2 s after the audio",
       {"-f", "lavfi", "-i", "sine=d=1.8", "-map", "0:v", "-map", "1:a", "-vf", "setpts=PTS+0.2/TB", "-c:v",
        "ffv1", "-c:a", "pcm_s16le"},
       "; 5 frames repeated to keep the rate, the first at frame 1"},
      // A container's duration counted from time 0 is not a cut.
      {"video alone that starts at 0.2 s", {"-vf", "setpts=PTS+0.2/TB", "-c:v", "ffv1"}, ""},
      {"a Matroska cluster lost",
       {"-c:v", "ffv1", "-g", "10", "-cluster_time_limit", "390"},
       "; 10 frames repeated to keep the rate, the first at frame 20",
       true},
      {"two MPEG program streams joined",
       {"-c:v", "mpeg2video", "-f", "mpeg"},
       "; its timestamps jump once (streams joined?), and are continued across, as ffmpeg does",
       false,
       true},
  };
  const Folder folder;
  for (const RateCase& c : cases) {
    ASSERT_TRUE(FfmpegPattern("testsrc2=s=64x48:r=25:d=1.6", c.make, folder / "in.mkv")) << c.what;
    if (c.lose_a_cluster) {
      Bytes bytes = Load(folder / "in.mkv");
      const auto clusters = Clusters(bytes);
      ASSERT_GE(clusters.size(), 3u) << c.what;
      bytes.erase(bytes.begin() + clusters[2].first, bytes.begin() + clusters[2].first + clusters[2].second);
      Store(folder / "in.mkv", bytes);
    }
    if (c.joined_to_itself) {
      const Bytes once = Load(folder / "in.mkv");
      Bytes twice = once;
      twice.insert(twice.end(), once.begin(), once.end());
      Store(folder / "in.mkv", twice);
    }
    RunProgram({"ffmpeg", "-nostdin", "-v", "quiet", "-y", "-i", folder / "in.mkv", "-pix_fmt", "bgra", "-f",
                "rawvideo", folder / "piped.bgra"});
    const Outcome direct = Kzd({"write", folder / "direct.kzd", folder / "in.mkv", "-y"});
    if (c.lose_a_cluster) {
      EXPECT_EQ(direct.exit_code, 1) << c.what << ": " << direct;
      EXPECT_NE(direct.err.find("in.mkv is damaged: at its end its demuxer reports \"File ended prematurely"),
                std::string::npos)
          << c.what << ": " << direct;
      EXPECT_NE(direct.err.find(std::string(c.remark).substr(2) + ") (closed with 40 frames)"),
                std::string::npos)
          << c.what << ": " << direct;
    } else {
      ASSERT_EQ(direct.exit_code, 0) << c.what << ": " << direct;
      const std::size_t from = direct.out.find("depth 32");
      const std::string summary = direct.out.substr(from, direct.out.find('\n', from) - from);
      EXPECT_EQ(summary, std::string("depth 32") + c.remark) << c.what;
    }
    const Outcome piped =
        Kzd({"write", folder / "piped.kzd", "--raw", "64x48", folder / "piped.bgra", "-q", "-y"});
    ASSERT_EQ(piped.exit_code, 0) << c.what << ": " << piped;
    for (const char* kzd : {"direct.kzd", "piped.kzd"}) {
      ASSERT_EQ(
          Kzd({"export", folder / kzd, "-o", folder / (std::string(kzd) + ".uyvy"), "-q", "-y"}).exit_code, 0)
          << c.what;
    }
    EXPECT_EQ(JsonField(folder / "direct.kzd", "frame_count"), JsonField(folder / "piped.kzd", "frame_count"))
        << c.what;
    EXPECT_TRUE(Load(folder / "direct.kzd.uyvy") == Load(folder / "piped.kzd.uyvy")) << c.what;
  }
}

// Damage that the Matroska demuxer reads past with only an error in its
// log, in the middle of the file: the frames before it are kept exactly,
// and the report is quoted at the frame it comes before.
TEST(VideoDamage, DamageTheDemuxerReportsKeepsTheFramesBeforeIt) {
  const Folder folder;
  ASSERT_TRUE(FfmpegPattern("testsrc2=s=64x48:r=25:d=1.6", {"-c:v", "ffv1", "-g", "1"}, folder / "in.mkv"));
  ASSERT_EQ(Kzd({"write", folder / "whole.kzd", folder / "in.mkv", "-q"}).exit_code, 0);
  ASSERT_EQ(Kzd({"export", folder / "whole.kzd", "-o", folder / "whole.uyvy", "-q"}).exit_code, 0);
  Bytes bytes = Load(folder / "in.mkv");
  const auto clusters = Clusters(bytes);
  ASSERT_GE(clusters.size(), 4u);
  // The cluster's header and its first block's, mangled.
  const std::size_t middle = clusters[clusters.size() / 2].first;
  for (std::size_t i = middle; i < middle + 40; ++i) {
    bytes[i] ^= 0x55;
  }
  Store(folder / "damaged.mkv", bytes);
  const Outcome outcome = Kzd({"write", folder / "out.kzd", folder / "damaged.mkv", "-q"});
  EXPECT_EQ(outcome.exit_code, 1) << outcome;
  const std::string kept = JsonField(folder / "out.kzd", "frame_count");
  EXPECT_NE(outcome.err.find("frame " + kept + ": " + folder / "damaged.mkv" +
                             " is damaged here: its demuxer reports \""),
            std::string::npos)
      << outcome;
  ASSERT_EQ(Kzd({"export", folder / "out.kzd", "-o", folder / "out.uyvy", "-q"}).exit_code, 0);
  const Bytes whole = Load(folder / "whole.uyvy");
  const Bytes stored = Load(folder / "out.uyvy");
  EXPECT_GT(stored.size(), 0u);
  EXPECT_LT(stored.size(), whole.size());
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), whole.begin()));
}

}  // namespace
}  // namespace kzd_test
