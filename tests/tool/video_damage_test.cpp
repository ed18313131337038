// Damaged and cut video in: every frame before the damage is kept, exactly
// as ffmpeg decodes it, and the same frames on one core as on all of them;
// none that is not whole is stored. The inputs are made with ffmpeg at
// test time and then cut or mangled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ffmpeg_run.h"
#include "kzd_run.h"

namespace kzd_test {
namespace {

constexpr std::size_t kFrameBytes = 4 * 160 * 120;

// ffmpeg's pictures of `input` as the BGRA pipe gives them, however far it gets.
Bytes PipedFrames(const Folder& folder, const std::string& input) {
  RunProgram({"ffmpeg", "-nostdin", "-v", "quiet", "-y", "-i", input, "-pix_fmt", "bgra", "-f", "rawvideo",
              folder / "piped.bgra"});
  return Load(folder / "piped.bgra");
}

// How many leading frames two decodes have alike.
std::size_t FramesAlike(const Bytes& a, const Bytes& b) {
  std::size_t n = 0;
  while ((n + 1) * kFrameBytes <= std::min(a.size(), b.size()) &&
         std::equal(a.begin() + n * kFrameBytes, a.begin() + (n + 1) * kFrameBytes,
                    b.begin() + n * kFrameBytes)) {
    ++n;
  }
  return n;
}

// The frames of a KZD file as its raw UYVY export has them.
Bytes StoredFrames(const Folder& folder, const std::string& kzd) {
  const Outcome exported = Kzd({"export", kzd, "-o", folder / "stored.uyvy", "-q", "-y"});
  EXPECT_EQ(exported.exit_code, 0) << exported;
  return Load(folder / "stored.uyvy");
}

// The first `percent` of `whole`, as a copy cut short leaves it.
Bytes FirstPercent(const Bytes& whole, std::size_t percent) {
  return Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * percent / 100));
}

// MPEG-TS packets of the video stream (PID 0x100) taken out: `count` of
// them, from the one `from` of the way in on.
Bytes WithoutTsPackets(const Bytes& ts, std::size_t count, double from = 0.5) {
  constexpr std::size_t kPacket = 188;
  std::vector<std::size_t> video;
  for (std::size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
    if ((((ts[at + 1] & 0x1f) << 8) | ts[at + 2]) == 0x100) {
      video.push_back(at);
    }
  }
  Bytes out;
  const auto first = video.begin() + std::ptrdiff_t(double(video.size()) * from);
  for (std::size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
    if (std::find(first, first + std::ptrdiff_t(count), at) == first + std::ptrdiff_t(count)) {
      out.insert(out.end(), ts.begin() + at, ts.begin() + at + kPacket);
    }
  }
  return out;
}

// Where each video packet of `path` starts and how long it is, as ffprobe reads them.
std::vector<std::pair<std::size_t, std::size_t>> PacketPlaces(const std::string& path) {
  const Outcome probed = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                     "packet=pos,size", "-of", "csv=p=0", path});
  EXPECT_EQ(probed.exit_code, 0) << probed;
  std::vector<std::pair<std::size_t, std::size_t>> places;
  std::istringstream lines(probed.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comma = line.find(',');
    // ffprobe prints size before pos whatever order it is asked for.
    places.emplace_back(std::stoul(line.substr(comma + 1)), std::stoul(line.substr(0, comma)));
  }
  return places;
}

struct DamageCase {
  const char* what;
  std::vector<std::string> make;  // ffmpeg's arguments after the pattern
  const char* name;
  std::function<Bytes(const Bytes&)> damage;
  const char* message;  // what the damage is called
};

TEST(VideoDamage, EveryFrameBeforeTheDamageIsKeptOnOneCoreAsOnAll) {
  const Folder folder;
  const std::vector<DamageCase> cases = {
      {"H.264 mp4, its index first, cut at 55 %",
       {"-c:v", "libx264", "-movflags", "+faststart", "-f", "mp4"},
       "cut.mp4",
       [](const Bytes& whole) { return FirstPercent(whole, 55); },
       "ends in the middle of a frame's data: it is cut short"},
      // Cut inside the picture shown 5th, the 7th decoded; the one shown
      // after it is decoded already, and would fill its place.
      {"H.264 mp4, its index first, cut inside a B-frame",
       {"-c:v", "libx264", "-threads", "1", "-movflags", "+faststart", "-f", "mp4"},
       "cut.mp4",
       [&folder](const Bytes& whole) {
         const std::vector<std::pair<std::size_t, std::size_t>> packets = PacketPlaces(folder / "whole");
         return Bytes(whole.begin(),
                      whole.begin() + std::ptrdiff_t(packets.at(6).first + packets.at(6).second / 2));
       },
       "ends in the middle of a frame's data: it is cut short"},
      // The transport stream's parser hands a chunk's flag to the picture
      // before it: the picture the lost packets belong to is the one named.
      {"H.264 transport stream with 3 video packets taken out",
       {"-c:v", "libx264", "-f", "mpegts"},
       "holed.ts",
       [](const Bytes& whole) { return WithoutTsPackets(whole, 3); },
       "is damaged here"},
      {"HEVC transport stream with 3 video packets taken out",
       {"-c:v", "libx265", "-x265-params", "log-level=none", "-f", "mpegts"},
       "holed.ts",
       [](const Bytes& whole) { return WithoutTsPackets(whole, 3, 0.6); },
       "is damaged here"},
      // A transport stream cut inside one of its packets: the picture in
      // progress there is handed on unflagged.
      {"HEVC transport stream cut at 55 %",
       {"-c:v", "libx265", "-x265-params", "log-level=none:pools=none:frame-threads=1", "-f", "mpegts"},
       "cut.ts",
       [](const Bytes& whole) { return FirstPercent(whole, 55); },
       "ends in the middle of a frame's data: it is cut short"},
      // Read where its index says, each packet after the hole runs into the
      // next: a JPEG picture without its end.
      {"MJPEG in AVI with 100 bytes missing from its middle",
       {"-c:v", "mjpeg", "-f", "avi"},
       "holed.avi",
       [](const Bytes& whole) {
         Bytes holed = whole;
         holed.erase(holed.begin() + std::ptrdiff_t(whole.size() / 2),
                     holed.begin() + std::ptrdiff_t(whole.size() / 2 + 100));
         return holed;
       },
       "is damaged here"},
      {"MPEG-2 transport stream with a video packet taken out",
       {"-c:v", "mpeg2video", "-f", "mpegts"},
       "holed.ts",
       [](const Bytes& whole) { return WithoutTsPackets(whole, 1, 0.7); },
       "is damaged here"},
  };
  for (const DamageCase& c : cases) {
    ASSERT_TRUE(FfmpegPattern("testsrc2=s=160x120:r=25:d=0.8", c.make, folder / "whole")) << c.what;
    const Bytes clean = PipedFrames(folder, folder / "whole");
    ASSERT_EQ(clean.size(), 20 * kFrameBytes) << c.what;
    Store(folder / c.name, c.damage(Load(folder / "whole")));
    const std::size_t alike = FramesAlike(clean, PipedFrames(folder, folder / c.name));
    ASSERT_GT(alike, 1u) << c.what;
    ASSERT_LT(alike, 20u) << c.what;

    std::vector<Bytes> stored;
    for (const char* run : {"one core", "all cores", "all cores, piped"}) {
      const std::string input = folder / c.name;
      const std::string out = folder / "out.kzd";
      const Outcome outcome =
          run == std::string("one core")
              ? RunProgram({"taskset", "-c", "0", KzdPath(), "write", out, input, "-q", "-y"})
          : run == std::string("all cores") ? RunProgram({KzdPath(), "write", out, input, "-q", "-y"})
                                            : KzdWriteVideo(out, input, true);
      const std::string kept = JsonField(folder / "out.kzd", "frame_count");
      EXPECT_EQ(outcome.exit_code, 1) << c.what << ", " << run << ": " << outcome;
      EXPECT_NE(outcome.err.find("frame " + kept + ": "), std::string::npos)
          << c.what << ", " << run << ": " << outcome;
      EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ", " << run << ": " << outcome;
      stored.push_back(StoredFrames(folder, folder / "out.kzd"));
    }
    EXPECT_TRUE(stored[0] == stored[1] && stored[1] == stored[2])
        << c.what << ": " << stored[0].size() << ", " << stored[1].size() << " and " << stored[2].size()
        << " bytes on one core, on all and piped";
    // What is kept is ffmpeg's decode of the whole file, frame for frame.
    const std::size_t uyvy_frame = 2 * 160 * 120;
    const std::size_t kept = stored[1].size() / uyvy_frame;
    Store(folder / "alike.bgra", Bytes(clean.begin(), clean.begin() + kept * kFrameBytes));
    const Outcome reference =
        Kzd({"write", folder / "reference.kzd", "--raw", "160x120", folder / "alike.bgra", "-q", "-y"});
    ASSERT_EQ(reference.exit_code, 0) << c.what << ": " << reference;
    EXPECT_TRUE(StoredFrames(folder, folder / "reference.kzd") == stored[1]) << c.what;
    EXPECT_EQ(kept, alike) << c.what;
  }
}

// A packet that the demuxer flags and reports without a timestamp (MXF's,
// whose index the cut took) cannot be placed by the report: its own flag
// tells, and the frames before it are kept as the ffmpeg pipe gives them.
TEST(VideoDamage, AFlagReportedWithoutATimestampStaysOnItsPacket) {
  const Folder folder;
  ASSERT_TRUE(FfmpegPattern("testsrc2=s=160x120:r=25:d=0.8",
                            {"-f", "lavfi", "-i", "sine=d=0.8:sample_rate=48000", "-c:v", "mpeg2video",
                             "-q:v", "1", "-c:a", "pcm_s16le", "-f", "mxf"},
                            folder / "whole.mxf"));
  const Bytes whole = Load(folder / "whole.mxf");
  Store(folder / "cut.mxf", FirstPercent(whole, 70));
  const Outcome outcome = Kzd({"write", folder / "out.kzd", folder / "cut.mxf", "-q"});
  EXPECT_EQ(outcome.exit_code, 1) << outcome;
  EXPECT_NE(outcome.err.find("is damaged here"), std::string::npos) << outcome;
  const std::size_t kept = std::stoul(JsonField(folder / "out.kzd", "frame_count"));
  EXPECT_GE(kept, 10u);
  const Bytes piped = PipedFrames(folder, folder / "cut.mxf");
  ASSERT_GE(piped.size(), kept * kFrameBytes);
  Store(folder / "alike.bgra", Bytes(piped.begin(), piped.begin() + std::ptrdiff_t(kept * kFrameBytes)));
  ASSERT_EQ(
      Kzd({"write", folder / "reference.kzd", "--raw", "160x120", folder / "alike.bgra", "-q"}).exit_code, 0);
  EXPECT_TRUE(StoredFrames(folder, folder / "out.kzd") == StoredFrames(folder, folder / "reference.kzd"));
}

// The first picture of a transport stream damaged: no packet before it
// carries the flag of its chunk, and the HEVC decoder shows what it has
// without a word. Nothing is stored, from a file or a pipe.
TEST(VideoDamage, ATransportStreamDamagedInItsFirstPictureStoresNothing) {
  const Folder folder;
  const std::vector<std::vector<std::string>> codecs = {
      {"-c:v", "libx264"}, {"-c:v", "libx265", "-x265-params", "log-level=none"}};
  for (const std::vector<std::string>& codec : codecs) {
    std::vector<std::string> make = codec;
    make.insert(make.end(), {"-f", "mpegts"});
    ASSERT_TRUE(FfmpegPattern("testsrc2=s=160x120:r=25:d=0.4", make, folder / "whole")) << codec[1];
    Store(folder / "holed.ts", WithoutTsPackets(Load(folder / "whole"), 2, 0.05));
    for (const bool piped : {false, true}) {
      const std::string what = codec[1] + (piped ? ", piped" : "");
      std::filesystem::remove(folder / "out.kzd");
      const Outcome outcome = KzdWriteVideo(folder / "out.kzd", folder / "holed.ts", piped);
      EXPECT_EQ(outcome.exit_code, 1) << what << ": " << outcome;
      EXPECT_NE(outcome.err.find("frame 0: "), std::string::npos) << what << ": " << outcome;
      EXPECT_NE(outcome.err.find("is damaged here"), std::string::npos) << what << ": " << outcome;
      EXPECT_FALSE(std::filesystem::exists(folder / "out.kzd")) << what;
    }
  }
}

// A transport stream whose first packet, with its parameter sets, is lost
// decodes no picture: the size it cannot have is not what is said.
TEST(VideoDamage, AStreamWithoutItsParameterSetsSaysSo) {
  const Folder folder;
  ASSERT_TRUE(
      FfmpegPattern("testsrc2=s=160x120:r=25:d=0.4", {"-c:v", "libx264", "-f", "mpegts"}, folder / "whole"));
  Store(folder / "headless.ts", WithoutTsPackets(Load(folder / "whole"), 1, 0));
  const Outcome outcome = Kzd({"write", folder / "out.kzd", folder / "headless.ts", "-q"});
  EXPECT_EQ(outcome.exit_code, 1) << outcome;
  EXPECT_NE(outcome.err.find("its pictures' size is not known"), std::string::npos) << outcome;
  EXPECT_EQ(outcome.err.find("0x0"), std::string::npos) << outcome;
  EXPECT_FALSE(std::filesystem::exists(folder / "out.kzd"));
}

// A transport stream whose first packet is lost starts without its first
// picture, which every other picture of the group refers to: the decoder
// drops them. Every picture from the next group on is kept, as the ffmpeg
// pipe gives them, and the loss at the start fails the write.
TEST(VideoDamage, PicturesLostAtTheStartAreALoss) {
  const Folder folder;
  ASSERT_TRUE(FfmpegPattern("testsrc2=s=160x120:r=25:d=1.6",
                            {"-c:v", "mpeg2video", "-g", "12", "-f", "mpegts"}, folder / "whole"));
  Store(folder / "headless.ts", WithoutTsPackets(Load(folder / "whole"), 1, 0));
  const Bytes piped = PipedFrames(folder, folder / "headless.ts");
  ASSERT_EQ(piped.size(), 28 * kFrameBytes);
  Store(folder / "piped.bgra", piped);
  ASSERT_EQ(Kzd({"write", folder / "piped.kzd", "--raw", "160x120", folder / "piped.bgra", "-q"}).exit_code,
            0);
  const Outcome outcome = Kzd({"write", folder / "out.kzd", folder / "headless.ts", "-q"});
  EXPECT_EQ(outcome.exit_code, 1) << outcome;
  EXPECT_NE(outcome.err.find("frame 28: " + folder / "headless.ts" +
                             " is damaged at its start: 11 pictures before its first decodable one cannot be "
                             "decoded"),
            std::string::npos)
      << outcome;
  EXPECT_TRUE(StoredFrames(folder, folder / "out.kzd") == StoredFrames(folder, folder / "piped.kzd"));
}

// What the demuxer logs while the streams are learnt comes with packets it
// buffers then: two NUT files joined, read whole that early, are reported
// at the first packet that reaches where the demuxer complained, from a
// file as through a pipe, and the first file's frames are kept.
TEST(VideoDamage, DamageReportedWhileTheStreamsAreLearntIsPlaced) {
  const Folder folder;
  ASSERT_TRUE(
      FfmpegPattern("testsrc2=s=160x120:r=25:d=0.6", {"-c:v", "ffv1", "-f", "nut"}, folder / "first.nut"));
  ASSERT_EQ(Kzd({"write", folder / "first.kzd", folder / "first.nut", "-q"}).exit_code, 0);
  const Bytes first_frames = StoredFrames(folder, folder / "first.kzd");
  Bytes joined = Load(folder / "first.nut");
  const Bytes once = joined;
  joined.insert(joined.end(), once.begin(), once.end());
  Store(folder / "joined.nut", joined);
  for (const bool piped : {false, true}) {
    const Outcome outcome = KzdWriteVideo(folder / "out.kzd", folder / "joined.nut", piped);
    EXPECT_EQ(outcome.exit_code, 1) << outcome;
    EXPECT_NE(outcome.err.find("frame 15: "), std::string::npos) << outcome;
    EXPECT_NE(outcome.err.find("is damaged here: its demuxer reports \""), std::string::npos) << outcome;
    EXPECT_TRUE(StoredFrames(folder, folder / "out.kzd") == first_frames)
        << (piped ? "piped" : "from the file");
  }
}

// Two transport streams joined break the continuity the demuxer checks, and
// it flags the last chunk of the first although nothing of it is lost.
// Where the second has another size, that is what is named, at its first
// frame, with every frame of the first kept; a join of one size cannot be
// told from lost packets, and stays damage.
TEST(VideoDamage, TransportStreamsJoinedAreNamedAtTheSizeChange) {
  const struct {
    const char* what;
    std::vector<std::string> codec;
    const char* second_size;
    const char* message;
    std::size_t kept;
  } cases[] = {
      {"H.264", {"-c:v", "libx264", "-bf", "0"}, "176x144", "changes size here, from 160x120 to 176x144", 3},
      {"HEVC",
       {"-c:v", "libx265", "-x265-params", "log-level=none:bframes=0"},
       "176x144",
       "changes size here, from 160x120 to 176x144",
       3},
      {"H.264 of one size", {"-c:v", "libx264", "-bf", "0"}, "160x120", "is damaged here", 2},
  };
  const Folder folder;
  for (const auto& c : cases) {
    std::vector<std::string> make = c.codec;
    make.insert(make.end(), {"-f", "mpegts"});
    ASSERT_TRUE(FfmpegPattern("testsrc2=s=160x120:r=25:d=0.12", make, folder / "first.ts")) << c.what;
    ASSERT_TRUE(FfmpegPattern(std::string("testsrc2=s=") + c.second_size + ":r=25:d=0.12", make,
                              folder / "second.ts"))
        << c.what;
    ASSERT_EQ(Kzd({"write", folder / "first.kzd", folder / "first.ts", "-q", "-y"}).exit_code, 0) << c.what;
    const Bytes first_frames = StoredFrames(folder, folder / "first.kzd");
    ASSERT_EQ(first_frames.size(), 3 * 2 * 160 * 120) << c.what;
    Bytes joined = Load(folder / "first.ts");
    const Bytes second = Load(folder / "second.ts");
    joined.insert(joined.end(), second.begin(), second.end());
    Store(folder / "joined.ts", joined);
    for (const bool piped : {false, true}) {
      const std::string what = std::string(c.what) + (piped ? ", piped" : "");
      const Outcome outcome = KzdWriteVideo(folder / "out.kzd", folder / "joined.ts", piped);
      EXPECT_EQ(outcome.exit_code, 1) << what << ": " << outcome;
      EXPECT_NE(outcome.err.find("frame " + std::to_string(c.kept) + ": "), std::string::npos)
          << what << ": " << outcome;
      EXPECT_NE(outcome.err.find(c.message), std::string::npos) << what << ": " << outcome;
      EXPECT_TRUE(StoredFrames(folder, folder / "out.kzd") ==
                  Bytes(first_frames.begin(), first_frames.begin() + std::ptrdiff_t(c.kept * 2 * 160 * 120)))
          << what;
    }
  }
}

// Damage that only the decoder finds is found on one core as on all, so
// that the same frames are kept: H.264 and HEVC decoders on threads hand on
// pictures before their errors are known. The damage is to the start of a
// packet, its first NAL unit's length and header, which any stream's
// decoder finds; damage inside a slice may decode unnoticed. The encoders
// run on one thread, which makes the same stream on every machine.
TEST(VideoDamage, DamageTheDecoderFindsIsFoundOnOneCoreAsOnAll) {
  const struct {
    const char* what;
    std::vector<std::string> make;  // ffmpeg's arguments after the pattern
    std::size_t packet;             // the packet whose first bytes are flipped
  } cases[] = {
      {"H.264", {"-c:v", "libx264", "-threads", "1", "-g", "5", "-movflags", "+faststart", "-f", "mp4"}, 35},
      {"HEVC",
       {"-c:v", "libx265", "-x265-params", "log-level=none:pools=none:frame-threads=1", "-f", "mp4"},
       30},
  };
  const Folder folder;
  for (const auto& c : cases) {
    ASSERT_TRUE(FfmpegPattern("testsrc2=s=320x240:r=25:d=2", c.make, folder / "whole")) << c.what;
    const Bytes whole = Load(folder / "whole");
    const std::vector<std::pair<std::size_t, std::size_t>> packets = PacketPlaces(folder / "whole");
    ASSERT_GT(packets.size(), c.packet) << c.what;
    Bytes flipped = whole;
    for (std::size_t i = 0; i < 8; ++i) {
      flipped[packets[c.packet].first + i] ^= 0x55;  // every other bit inverted
    }
    Store(folder / "flipped.mp4", flipped);
    std::vector<std::string> kept;
    std::vector<Bytes> stored;
    for (const bool one_core : {true, false}) {
      std::vector<std::string> args{KzdPath(), "write", folder / "out.kzd", folder / "flipped.mp4",
                                    "-q",      "-y"};
      if (one_core) {
        args.insert(args.begin(), {"taskset", "-c", "0"});
      }
      const Outcome outcome = RunProgram(args);
      EXPECT_EQ(outcome.exit_code, 1) << c.what << ": " << outcome;
      EXPECT_NE(outcome.err.find("is damaged here"), std::string::npos) << c.what << ": " << outcome;
      kept.push_back(JsonField(folder / "out.kzd", "frame_count"));
      stored.push_back(Load(folder / "out.kzd"));
    }
    EXPECT_EQ(kept[0], kept[1]) << c.what << ": frames kept on one core and on all";
    EXPECT_TRUE(stored[0] == stored[1]) << c.what;
  }
}

// `cut`, a 160x120 input cut inside `frame`, written from its file and
// through a pipe: exit 1 naming the frame and the cut, and the frames
// before it kept as the whole input's (`whole_frames`), or no file for a
// cut in the first.
void ExpectCutShortAt(const Folder& folder, const std::string& cut, std::size_t frame,
                      const Bytes& whole_frames, const std::string& where) {
  for (const bool piped : {false, true}) {
    const std::string what = where + (piped ? ", piped" : "");
    std::filesystem::remove(folder / "out.kzd");
    const Outcome outcome = KzdWriteVideo(folder / "out.kzd", cut, piped);
    EXPECT_EQ(outcome.exit_code, 1) << what << ": " << outcome;
    EXPECT_NE(outcome.err.find("frame " + std::to_string(frame) + ": "), std::string::npos)
        << what << ": " << outcome;
    EXPECT_NE(outcome.err.find("cut short"), std::string::npos) << what << ": " << outcome;
    if (frame == 0) {
      EXPECT_FALSE(std::filesystem::exists(folder / "out.kzd")) << what;
      continue;
    }
    const std::size_t uyvy_frame = 2 * 160 * 120;
    EXPECT_TRUE(StoredFrames(folder, folder / "out.kzd") ==
                Bytes(whole_frames.begin(), whole_frames.begin() + frame * uyvy_frame))
        << what;
  }
}

// The NUT demuxer hands on a packet the input's end cut short as if it
// were whole, straight or through a parser (MJPEG's); the frames before it
// are kept exactly, from a file or a pipe, and the cut is named at the
// frame it falls in.
TEST(VideoDamage, ANutCutInsideAPacketKeepsTheFramesBeforeIt) {
  const Folder folder;
  for (const char* codec : {"ffv1", "mjpeg"}) {
    ASSERT_TRUE(
        FfmpegPattern("testsrc2=s=160x120:r=25:d=0.4", {"-c:v", codec, "-f", "nut"}, folder / "whole"));
    ASSERT_EQ(Kzd({"write", folder / "whole.kzd", folder / "whole", "-q", "-y"}).exit_code, 0) << codec;
    const Bytes whole_frames = StoredFrames(folder, folder / "whole.kzd");
    const std::vector<std::pair<std::size_t, std::size_t>> packets = PacketPlaces(folder / "whole");
    ASSERT_EQ(packets.size(), 10u) << codec;
    const Bytes whole = Load(folder / "whole");
    for (const std::size_t frame : {std::size_t(0), std::size_t(5), std::size_t(9)}) {
      for (const std::size_t into : {std::size_t(1), packets[frame].second / 2, packets[frame].second - 1}) {
        Store(folder / "cut.nut", Bytes(whole.begin(), whole.begin() + packets[frame].first + into));
        ExpectCutShortAt(
            folder, folder / "cut.nut", frame, whole_frames,
            std::string(codec) + ", " + std::to_string(into) + " bytes into frame " + std::to_string(frame));
      }
    }
  }
}

// A raw JPEG stream is cut into pictures where each starts, and hands on
// what the input's end left of the last one, unflagged: a picture without
// its end marker is a cut, and the frames before it are kept.
TEST(VideoDamage, ARawJpegStreamCutInsideAPictureKeepsThePicturesBeforeIt) {
  const Folder folder;
  ASSERT_TRUE(
      FfmpegPattern("testsrc2=s=160x120:r=25:d=0.4", {"-c:v", "mjpeg", "-f", "mjpeg"}, folder / "whole"));
  const Bytes whole = Load(folder / "whole");
  std::vector<std::size_t> starts;  // where each picture's start marker is
  for (std::size_t at = 0; at + 2 < whole.size(); ++at) {
    if (whole[at] == 0xFF && whole[at + 1] == 0xD8 && whole[at + 2] == 0xFF) {
      starts.push_back(at);
    }
  }
  ASSERT_EQ(starts.size(), 10u);
  ASSERT_EQ(Kzd({"write", folder / "whole.kzd", folder / "whole", "-q", "-y"}).exit_code, 0);
  const Bytes whole_frames = StoredFrames(folder, folder / "whole.kzd");
  for (const std::size_t frame : {std::size_t(0), std::size_t(5), std::size_t(9)}) {
    const std::size_t end = frame + 1 < starts.size() ? starts[frame + 1] : whole.size();
    Store(folder / "cut.mjpeg", Bytes(whole.begin(), whole.begin() + (starts[frame] + end) / 2));
    ExpectCutShortAt(folder, folder / "cut.mjpeg", frame, whole_frames,
                     "half of frame " + std::to_string(frame));
  }
}

// Standard input cannot seek: a file that needs it is named as such, and a
// cut one as video, not as something that is no video at all. Streams
// larger than what kzd buffers of them, with their index first or none,
// are read whole.
TEST(VideoDamage, StandardInputSaysWhyItCannotBeRead) {
  const struct {
    const char* what;
    std::vector<std::string> make;  // ffmpeg's arguments after the pattern
    int percent_kept;
    const char* message;  // nullptr: read whole
  } cases[] = {
      {"QuickTime, its index at the end",
       {"-c:v", "rawvideo", "-pix_fmt", "rgb24", "-f", "mov"},
       100,
       "cannot seek standard input: give the file's name"},
      {"half an MP4, its index at the end",
       {"-c:v", "libx264", "-f", "mp4"},
       50,
       "standard input is MP4 or QuickTime video that the ffmpeg libraries cannot read"},
      {"QuickTime, its index first",
       {"-c:v", "rawvideo", "-pix_fmt", "rgb24", "-movflags", "+faststart", "-f", "mov"},
       100,
       nullptr},
      {"Matroska", {"-c:v", "rawvideo", "-pix_fmt", "yuv422p", "-f", "matroska"}, 100, nullptr},
  };
  const Folder folder;
  for (const auto& c : cases) {
    ASSERT_TRUE(FfmpegPattern("testsrc2=s=64x48:r=25:d=8", c.make, folder / "whole")) << c.what;
    const Bytes whole = Load(folder / "whole");
    if (c.percent_kept == 100) {
      ASSERT_GT(whole.size(), 1u << 20) << c.what;
    }
    Store(folder / "in", Bytes(whole.begin(), whole.begin() + whole.size() * c.percent_kept / 100));
    const Outcome outcome = RunProgram({"sh", "-c", "cat \"$1\" | \"$2\" write \"$3\" - -y", "sh",
                                        folder / "in", KzdPath(), folder / "out.kzd"});
    if (c.message == nullptr) {
      EXPECT_EQ(outcome.exit_code, 0) << c.what << ": " << outcome;
      EXPECT_EQ(JsonField(folder / "out.kzd", "frame_count"), "200") << c.what;
      continue;
    }
    EXPECT_EQ(outcome.exit_code, 1) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": " << outcome;
    EXPECT_EQ(outcome.err.find("neither a PNG nor video"), std::string::npos) << c.what << ": " << outcome;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.kzd")) << c.what;
  }
}

}  // namespace
}  // namespace kzd_test
