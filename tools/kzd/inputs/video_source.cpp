#include "inputs/video_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "inputs/planar_fields.h"
#include "inputs/upright.h"
#include "inputs/video_input.h"
#include "support/errors.h"
#include "support/libav.h"
#include "support/library_log.h"
#include "support/stop_signals.h"
#include "timing/picture_timing.h"
#include "timing/thousand_over_1001.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace kzd_tool {
namespace {

constexpr int kReadBytes = 1 << 20;

// The input as libavformat reads it, through our own descriptor: a pipe that
// stalls is polled beside the stop signals, and a regular file can seek, as
// the containers with their index at the end need.
struct Input {
  std::string name;
  int fd = -1;
  bool regular = false;
  std::int64_t size = -1;
  std::int64_t consumed = 0;  // read so far: at the end, the size of a stream
  // The first bytes of a stream, which cannot be read again, to tell what it is.
  std::array<std::uint8_t, 256> head{};
  std::size_t head_size = 0;
  std::string failure;  // why reading failed, when the system said so
};

// Called from inside libavformat: nothing may be thrown through it.
int ReadInput(void* opaque, std::uint8_t* buffer, int size) {
  Input& input = *static_cast<Input*>(opaque);
  try {
    if (!input.regular && !WaitForInput(input.fd, input.name)) {
      return AVERROR_EXIT;
    }
  } catch (const Failure& e) {
    input.failure = e.what();
    return AVERROR(EIO);
  }
  for (;;) {
    const ssize_t got = read(input.fd, buffer, std::size_t(size));
    if (got > 0) {
      const std::size_t kept = std::min(input.head.size() - input.head_size, std::size_t(got));
      std::memcpy(input.head.data() + input.head_size, buffer, kept);
      input.head_size += kept;
      input.consumed += got;
      return int(got);
    }
    if (got == 0) {
      return AVERROR_EOF;
    }
    if (errno == EINTR) {
      if (StopSignal() != 0) {
        return AVERROR_EXIT;
      }
      continue;
    }
    input.failure = "cannot read " + input.name + ": " + std::strerror(errno);
    return AVERROR(errno);
  }
}

std::int64_t SeekInput(void* opaque, std::int64_t offset, int whence) {
  const Input& input = *static_cast<const Input*>(opaque);
  if (whence == AVSEEK_SIZE) {
    return input.size;
  }
  const off_t at = lseek(input.fd, off_t(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

int InterruptOnStopSignal(void* /*unused*/) { return StopSignal() != 0 ? 1 : 0; }

std::uint32_t FieldOrderOf(AVFieldOrder order) {
  switch (order) {
    case AV_FIELD_PROGRESSIVE:
      return KZD_FIELD_ORDER_PROGRESSIVE;
    case AV_FIELD_TT:
    case AV_FIELD_TB:
      return KZD_FIELD_ORDER_TOP_FIRST;
    case AV_FIELD_BB:
    case AV_FIELD_BT:
      return KZD_FIELD_ORDER_BOTTOM_FIRST;
    default:
      return KZD_FIELD_ORDER_UNSET;
  }
}

// The field order the first decoded picture shows, where the container's
// tag leaves it open or the picture contradicts it. A container that says
// nothing leaves it all to the picture: DV, for one, is bottom field first
// by its own definition, and MJPEG, GIF and PNG pictures are progressive.
// TB and BT are documented as coded in one order and shown in the other,
// yet ffmpeg tags top-first pictures TB and bottom-first BT, and the files
// that carry these tags are overwhelmingly its own: an interlaced picture
// says which field comes first, and where the pictures are coded whole
// (ProRes or MPEG-2 made from interlaced frames), TB is taken as top first
// and BT as bottom first, as ffmpeg meant them. An interlaced picture in a stream
// tagged progressive wins over the tag: ffmpeg tags DV progressive in
// QuickTime and Matroska, whose pictures are interlaced all the same.
std::uint32_t FieldOrderOfPicture(AVFieldOrder tagged, const AVFrame& picture, std::uint32_t stated) {
  const bool open = tagged == AV_FIELD_UNKNOWN || tagged == AV_FIELD_TB || tagged == AV_FIELD_BT ||
                    (tagged == AV_FIELD_PROGRESSIVE && picture.interlaced_frame != 0);
  if (!open) {
    return stated;
  }
  if (picture.interlaced_frame != 0) {
    return picture.top_field_first != 0 ? std::uint32_t(KZD_FIELD_ORDER_TOP_FIRST)
                                        : std::uint32_t(KZD_FIELD_ORDER_BOTTOM_FIRST);
  }
  return tagged == AV_FIELD_UNKNOWN ? std::uint32_t(KZD_FIELD_ORDER_PROGRESSIVE) : stated;
}

// Whether a decoder on threads finds a damaged picture as it does on one,
// so that the frames kept do not depend on the cores. H.264's and HEVC's
// do not: on frame threads they hand a picture on before its errors are
// known, and H.264 conceals nothing on slice threads, so that a damaged
// picture goes unflagged and the frames kept change with the core count.
// They decode on one thread.
bool FindsItsErrorsOnAnyThreads(AVCodecID codec) {
  return codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC;
}

// The stream's timing as far as it states it, its rate as the libraries
// guess it; what it leaves open stays 0.
KZDPictureTiming TimingOf(AVFormatContext* format, AVStream* stream, AVRational guessed) {
  KZDPictureTiming timing{};
  if (guessed.num > 0 && guessed.den > 0) {
    const Ratio rate = NormalisedRate({std::uint64_t(guessed.num), std::uint64_t(guessed.den)});
    timing.rate_num = std::uint32_t(rate.num);
    timing.rate_den = std::uint32_t(rate.den);
  }
  const AVRational aspect = av_guess_sample_aspect_ratio(format, stream, nullptr);
  if (aspect.num > 0 && aspect.den > 0) {
    timing.sar_num = std::uint32_t(aspect.num);
    timing.sar_den = std::uint32_t(aspect.den);
  }
  timing.field_order = FieldOrderOf(stream->codecpar->field_order);
  return timing;
}

struct Total {
  long long frames = -1;  // -1 when not known
  // What the file itself promises, against which an end that comes early
  // shows it cut short: the frame count it declares, else the duration (in
  // AV_TIME_BASE) it declares. Neither a duration guessed from the bit rate
  // or the last timestamps, nor one other streams may lengthen; -1 when it
  // promises nothing.
  long long declared_frames = -1;
  std::int64_t declared_duration = -1;
  std::int64_t frame_duration = 0;  // in AV_TIME_BASE; 0 when the rate is not known
};

// The frame count the container declares, else one worked out from its
// duration.
Total TotalOf(const AVFormatContext* format, const AVStream* stream, const KZDPictureTiming& timing) {
  // An AVI's length counts its time base's ticks, which are frames only
  // where a frame lasts one (not in one copied from QuickTime, at 1/50 s
  // a tick for 25 frames a second): it is a duration.
  const bool counts_ticks = std::strcmp(format->iformat->name, "avi") == 0;
  if (stream->nb_frames > 0 && !counts_ticks) {
    return {stream->nb_frames, stream->nb_frames, -1};
  }
  if (timing.rate_num == 0) {
    return {};
  }
  const bool stated = format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM || counts_ticks;
  const AVRational frame_time = {int(timing.rate_den), int(timing.rate_num)};
  const std::int64_t frame_duration = av_rescale_q(1, frame_time, AV_TIME_BASE_Q);
  if (stream->duration > 0) {
    return {av_rescale_q(stream->duration, stream->time_base, frame_time), -1,
            stated ? av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q) : -1, frame_duration};
  }
  if (format->duration > 0) {
    return {av_rescale_q(format->duration, AV_TIME_BASE_Q, frame_time), -1,
            stated && format->nb_streams == 1 ? format->duration : -1, frame_duration};
  }
  return {};
}

// The first bytes of `input`, read again from a file, as kept from a stream.
std::string FirstBytes(const Input& input) {
  if (!input.regular) {
    return std::string(reinterpret_cast<const char*>(input.head.data()), input.head_size);
  }
  std::string head(input.head.size(), '\0');
  const ssize_t got = pread(input.fd, head.data(), head.size(), 0);
  head.resize(got > 0 ? std::size_t(got) : 0);
  return head;
}

// Why `input` cannot be read, told apart by its first bytes: video the
// libraries cannot read (damaged, or cut short), or no video at all, which
// raw frames given without --raw are the usual reason for.
std::string NotReadable(const Input& input, const std::string& reason, const std::string& path) {
  const std::string head = FirstBytes(input);
  const std::optional<VideoKind> video =
      head.empty() ? std::nullopt
                   : SniffVideo(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
  if (video) {
    return input.name + " is " + video->name + " video that the ffmpeg libraries cannot read (" + reason +
           "): damaged or incomplete";
  }
  if ((input.regular ? input.size : input.consumed) == 0) {
    return input.name + " is empty";
  }
  return input.name + " is neither a PNG nor video that the ffmpeg libraries read (" + reason +
         "); raw BGRA frames are read with --raw WxH " + path;
}

// Whether the stream's rate is only the libraries' guess: an image file
// states none (its demuxer takes 25 unless told), nor does a y4m header
// whose F is 0:0 or missing, which the y4m demuxer takes as 25 too, nor a
// raw H.264 or HEVC stream whose parameter sets carry no timing, which
// `decoder` has read once it has decoded the first picture.
bool RateIsGuessed(const AVFormatContext& format, const Input& input, const AVCodecContext& decoder) {
  const std::string_view demuxer = format.iformat->name;
  if (demuxer == "h264" || demuxer == "hevc") {
    return decoder.framerate.num == 0;
  }
  const std::string_view pipe = "_pipe";
  if (demuxer == "image2" || demuxer == "image2pipe" ||
      (demuxer.size() > pipe.size() && demuxer.substr(demuxer.size() - pipe.size()) == pipe)) {
    return true;
  }
  if (demuxer != "yuv4mpegpipe") {
    return false;
  }
  const std::string head = FirstBytes(input);
  const std::string_view header = std::string_view(head).substr(0, head.find('\n'));
  const std::size_t rate = header.find(" F");
  if (rate == std::string_view::npos) {
    return true;
  }
  unsigned num = 0;
  unsigned den = 0;
  return std::sscanf(std::string(header.substr(rate + 2)).c_str(), "%u:%u", &num, &den) != 2 || num == 0 ||
         den == 0;
}

// Whether pictures of `coded` are exactly what a KZD file stores, apart
// from the packing: 8-bit 4:2:2, studio range, BT.601 or no matrix tagged
// (which the BGRA route takes as BT.601 too).
bool StoredAsItIs(const AVCodecParameters& coded) {
  const bool planar_422 = coded.format == AV_PIX_FMT_YUV422P || coded.format == AV_PIX_FMT_YUVA422P;
  const bool bt601 = coded.color_space == AVCOL_SPC_UNSPECIFIED || coded.color_space == AVCOL_SPC_BT470BG ||
                     coded.color_space == AVCOL_SPC_SMPTE170M;
  return planar_422 && coded.color_range == AVCOL_RANGE_MPEG && bt601;
}

// VP8 and VP9 carry alpha beside the pictures, marked in WebM and Matroska
// by the stream's alpha_mode; only libvpx's decoders read it, the built-in
// ones drop it. Other codecs code their alpha in the pictures, although
// ffmpeg marks their streams the same.
bool HasAlphaBeside(const AVStream& stream) {
  const AVCodecID codec = stream.codecpar->codec_id;
  const AVDictionaryEntry* alpha = av_dict_get(stream.metadata, "alpha_mode", nullptr, 0);
  return (codec == AV_CODEC_ID_VP8 || codec == AV_CODEC_ID_VP9) && alpha != nullptr &&
         std::strcmp(alpha->value, "1") == 0;
}

// libvpx's decoder for a stream with alpha beside its pictures, or nullptr
// where there is none here.
const AVCodec* AlphaDecoder(const AVStream& stream) {
  switch (stream.codecpar->codec_id) {
    case AV_CODEC_ID_VP8:
      return avcodec_find_decoder_by_name("libvpx");
    case AV_CODEC_ID_VP9:
      return avcodec_find_decoder_by_name("libvpx-vp9");
    default:
      return nullptr;
  }
}

std::string SizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Where each picture goes in frames of a constant rate, worked out as
// ffmpeg's command line does for output without timestamps (its constant
// frame rate mode), so that a file read here is the one the BGRA pipe gives.
struct Schedule {
  Frame previous = AllocateFrame();  // the picture before the current one, which fills a gap
  Frame current = AllocateFrame();
  long long previous_copies = 0;  // still to go out
  long long copies = 0;
  bool starts_anywhere = true;  // whether the first picture sets the count, or fills up to it
  std::int64_t next = 0;        // the place of the next frame out
  long long placed = 0;         // pictures placed so far
  long long emitted = 0;        // frames out so far
  long long fills[3] = {};      // copies of the picture before, for the last three pictures
  long long repeated = 0;
  long long dropped = 0;
  long long first_repeat = -1;  // the frame out where the first repeat went
  long long first_drop = -1;    // the frame out that the first dropped picture would have been

  // The current picture, `position` frames from the start and `duration`
  // frames long: out as many times as it covers places, after copies of the
  // picture before for a gap ahead of it; none when it is more than a frame
  // behind.
  void Place(double position, double duration) {
    double ahead = position - double(next);
    double covered = ahead + duration;
    if (placed++ == 0 && ahead >= 0.5 && starts_anywhere) {
      // The first picture of a file with no other stream starts the count
      // wherever it is, and covers only its own duration; in one with
      // others, it fills the time before it.
      next = std::llrint(position);
      ahead = 0;
      covered = duration;
    } else if (ahead < 0 && covered > 0) {
      ahead = 0;
    }
    long long count = 1;
    long long fill = 0;
    if (covered < -1.1) {
      count = 0;
    } else if (covered > 1.1) {
      count = std::llrint(covered);
      if (ahead > 1.1) {
        fill = std::llrint(ahead - 0.6);
      }
    }
    fill = std::min(fill, count);
    std::copy_backward(fills, fills + 2, fills + 3);
    fills[0] = fill;
    if (previous->buf[0] == nullptr) {
      fill = 0;  // nothing before the first picture: it fills its own gap
    }
    previous_copies = fill;
    copies = count - fill;
    Count(fill, count);
    next += count;
  }

  // At the end: the last picture, which is out already, again as often as
  // the last gaps were filled.
  void Finish() {
    long long sorted[3] = {fills[0], fills[1], fills[2]};
    std::sort(sorted, sorted + 3);
    previous_copies = 0;
    copies = sorted[1];
    Count(copies, copies + 1);
  }

 private:
  // `count` frames out for one picture, the first `fill` of them copies of
  // one out before.
  void Count(long long fill, long long count) {
    if (count == 0) {
      first_drop = first_drop < 0 ? emitted : first_drop;
      ++dropped;
    } else if (count > 1) {
      first_repeat = first_repeat < 0 ? emitted + (fill > 0 ? 0 : 1) : first_repeat;
      repeated += count - 1;
    }
  }
};

// How many frames `due` repeated or dropped, and from where; "" for none.
std::string RateKept(const Schedule& due) {
  std::string kept;
  const auto add = [&](long long count, const char* done, long long first) {
    if (count > 0) {
      kept += (kept.empty() ? "" : "; ") + std::to_string(count) + (count == 1 ? " frame " : " frames ") +
              done + " to keep the rate, the first at frame " + std::to_string(first);
    }
  };
  add(due.repeated, "repeated", due.first_repeat);
  add(due.dropped, "dropped", due.first_drop);
  return kept;
}

}  // namespace

struct VideoSource::Decoder {
  Input input;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  int stream = -1;
  CodecContext codec;
  Packet packet = AllocatePacket();
  Frame picture = AllocateFrame();
  Scaler scaler;
  // The filters that turn the pictures upright, where the stream's display
  // matrix asks for a turn, and what it is; the scaler is not used then.
  std::unique_ptr<UprightPictures> upright;
  Turn turn;
  const char* turn_said_by = "";
  int coded_width = 0;  // the pictures' size as decoded, before a turn
  int coded_height = 0;
  // The scaler's output: its vector code may write past a line's end, which
  // only a frame padded as the libraries pad theirs can take.
  Frame bgra;
  // What the scaler was made for.
  int scaler_format = AV_PIX_FMT_NONE;
  AVColorSpace scaler_matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange scaler_range = AVCOL_RANGE_UNSPECIFIED;
  Schedule schedule;
  bool alpha_lost = false;  // the stream has alpha that no decoder here reads
  bool jpeg = false;        // each picture a JPEG image
  bool raw_jpeg = false;    // JPEG pictures one after another, with no container
  // Whether the first picture's field order replaced the container's
  // progressive tag, and how many pictures after it are progressive.
  bool order_overridden = false;
  long long progressive_after = 0;
  bool finished = false;     // the end's repeats are due
  AVRational rate{0, 1};     // the stream's, by which its pictures are placed; 0/1 when not known
  long long pictures = 0;    // decoded so far
  std::int64_t reached = 0;  // where the last of them ends, in AV_TIME_BASE (see NoteReached)
  std::int64_t last_shown = AV_NOPTS_VALUE;  // the last one's timestamp
  Total total;
  // Packets sent to the decoder so far; each picture carries the number of
  // the packet it came from.
  std::int64_t packets = 0;
  std::int64_t packets_end = 0;     // where the last of them ends in the input
  std::int64_t cut_packet_at = -1;  // where the video packet the input's end cut short starts
  std::set<std::int64_t> awaited;   // sent, and no picture from them yet
  // The first packet that was not whole (-1: none), and what went wrong
  // where the input stopped being usable; the decoder is drained from there.
  std::int64_t damaged_packet = -1;
  std::string damage;
  // The presentation timestamps of the packets sent before the first
  // picture came out, and how many of them lie before it, never to come.
  std::vector<std::int64_t> sent_before_first;
  long long lost_before_first = 0;
  long long discarded = 0;  // packets sent that the demuxer marks to be dropped
  // Where a stream that may restart its timestamps (MPEG program and
  // transport streams, joined) jumps: what is taken out of every packet's
  // timestamps from there on, where the next packet was due, the last
  // packet's decoding timestamp, and how many jumps there were.
  std::int64_t jumps_taken_out = 0;
  std::int64_t next_dts = AV_NOPTS_VALUE;
  std::int64_t last_dts = AV_NOPTS_VALUE;
  long long jumps = 0;
  // The reported packet that a stream of its own follows, and the size of
  // that stream's pictures (see SizeAfterAJoin); -1: none.
  std::int64_t joined_at = -1;
  FrameSize joined_size{0, 0};
  bool stopped = false;  // by a stop signal
  // What the demuxer logs as errors while packets are read: the damage it
  // read past, which it reports nowhere else. The first report, and the
  // video packet it comes before (counted as `packets` counts them; one
  // past the last: at the input's end).
  std::unique_ptr<LoggedErrors> demuxer_errors;
  // The demuxer's reports of the chunks it flagged, and those of the video
  // stream not yet matched to a packet.
  std::unique_ptr<ReportedCorruptPackets> corrupt_reports;
  std::deque<std::int64_t> unmatched_reports;
  std::string reported;
  std::int64_t reported_before = -1;
  std::int64_t video_packets_read = 0;
  // What it logged while the streams were learnt, with the packets read
  // then and buffered, and where in the input it was: the report comes
  // before the first of those packets that reaches that place.
  std::string probe_reported;
  std::int64_t probe_reported_at = -1;
  // The video's packets read ahead (to settle its rate, to see what follows
  // a flagged one), and what the read after them returned where that was
  // not a packet; Feed takes them first.
  std::deque<Packet> read_ahead;
  int read_ahead_end = 0;

  ~Decoder() {
    avformat_close_input(&format);
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (input.fd > STDERR_FILENO) {
      close(input.fd);
    }
  }

  // Whether reading a stream's index took it past the first picture's data,
  // further back than what is still buffered: a container with its index at
  // the end (QuickTime, MP4 as ffmpeg writes them) read from a pipe. Asked
  // right after the header is read: only an index read with it has entries
  // then.
  bool IndexBehindAStream() const {
    if (input.regular) {
      return false;
    }
    const std::int64_t buffered_from = io->pos - (io->buf_end - io->buffer);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      AVStream* const stream = format->streams[i];
      if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
          avformat_index_get_entries_count(stream) > 0 &&
          avformat_index_get_entry(stream, 0)->pos < buffered_from) {
        return true;
      }
    }
    return false;
  }

  // Why the pictures, turned by `turn`, cannot be stored; "" when they can.
  std::string SizeRefusal(const Turn& turn, const std::string& path) const {
    const int width = turn.swaps_sides ? coded_height : coded_width;
    const int height = turn.swaps_sides ? coded_width : coded_height;
    if (width > 0 && height % 2 != 0) {
      // Matroska, unlike NUT, carries the field order through the pipe.
      return input.name + " is " + SizeText(width, height) +
             ": the height must be even, as every frame is stored as two fields; crop a line "
             "off first, as in\n  ffmpeg -i " +
             path + " -vf crop=iw:ih-1:0:0 -c:v ffv1 -f matroska - | kzd write OUT.kzd -";
    }
    if (width == 0 || height == 0) {
      return input.name +
             ": its pictures' size is not known, as none of those read to learn its streams "
             "decodes (it may start without its parameter sets)";
    }
    const std::string problem = FrameSizeProblem(width, height);
    return problem.empty() ? "" : input.name + ": " + problem;
  }

  // The reason a read or a decode failed: the system's when it gave one.
  std::string Reason(int code) const { return input.failure.empty() ? AvError(code) : input.failure; }

  void Convert(const AVFrame& in, std::uint8_t* out);
  const AVFrame& Scaled(const AVFrame& in);
  void Feed();

  // Reads the video's packets until `check` is settled, kept for Feed; at
  // most this many bytes of them, past which the rate stays as guessed.
  static constexpr std::int64_t kMostReadAhead = std::int64_t(128) << 20;
  void ReadAheadFor(ThousandOver1001Check& check) {
    for (std::int64_t bytes = 0; check.open() && bytes < kMostReadAhead && ReadVideoPacketAhead();) {
      const AVPacket& next = *read_ahead.back();
      if (next.pts != AV_NOPTS_VALUE) {
        check.Add(next.pts);
      }
      bytes += next.size;
    }
  }
  // The next video packet, read ahead and kept for Read; none at the end
  // of the input or where reading fails.
  const AVPacket* PeekVideoPacket() {
    if (read_ahead.empty() && read_ahead_end == 0) {
      ReadVideoPacketAhead();
    }
    return read_ahead.empty() ? nullptr : read_ahead.front().get();
  }
  // Reads up to the next video packet and keeps it for Read; false, with
  // what the read returned kept for Read, where that was not a packet.
  bool ReadVideoPacketAhead() {
    for (;;) {
      Packet next = AllocatePacket();
      const int result = ReadPacket(next.get());
      if (result < 0) {
        read_ahead_end = result;
        return false;
      }
      if (next->stream_index == stream) {
        read_ahead.push_back(std::move(next));
        return true;
      }
    }
  }
  // The next packet into `packet`: those read ahead first.
  int Read() {
    if (!read_ahead.empty()) {
      av_packet_move_ref(packet.get(), read_ahead.front().get());
      read_ahead.pop_front();
      return 0;
    }
    if (read_ahead_end != 0) {
      return std::exchange(read_ahead_end, 0);
    }
    return ReadPacket(packet.get());
  }
  // The next packet of any stream into `into`, as av_read_frame gives it;
  // a video packet that the input's end cut short is noted.
  int ReadPacket(AVPacket* into) {
    const int result = av_read_frame(format, into);
    const std::string errors = demuxer_errors->Take();
    if (!errors.empty() && reported.empty()) {
      reported = errors;
      reported_before = video_packets_read;
    }
    if (result == 0 && into->stream_index == stream) {
      if (!probe_reported.empty() && into->pos >= 0 && into->pos + into->size + 1 >= probe_reported_at) {
        if (reported.empty() || reported_before > video_packets_read) {
          reported = probe_reported;
          reported_before = video_packets_read;
        }
        probe_reported.clear();
      }
      ++video_packets_read;
      if (CutByTheEnd(*into)) {
        cut_packet_at = into->pos;
      }
    }
    return result;
  }
  // Pictures that the input holds before its first decodable one, which
  // the decoder drops (a stream that starts inside a group of pictures, or
  // lost what its first ones refer to): a loss, said once every frame that
  // can be had is out, as the ffmpeg pipe gives them.
  std::string LostAtTheStart() const {
    return WithRateKept(
        input.name + " is damaged at its start: " + std::to_string(lost_before_first) +
        (lost_before_first == 1 ? " picture" : " pictures") +
        " before its first decodable one cannot be decoded, as what they refer to is missing");
  }
  // The demuxer's report, quoted, and how the rate was kept until then.
  std::string Reported(bool here) const {
    return WithRateKept(input.name +
                        (here ? " is damaged here: its demuxer reports \""
                              : " is damaged: at its end its demuxer reports \"") +
                        reported + "\"");
  }
  // `loss` and, where frames were repeated or dropped until then, how many.
  std::string WithRateKept(const std::string& loss) const {
    const std::string kept = RateKept(schedule);
    return loss + (kept.empty() ? "" : " (" + kept + ")");
  }
  // One frame at the stream's rate, in its time base; 0 when the rate is
  // not known.
  std::int64_t FrameTicks() const {
    return rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), format->streams[stream]->time_base) : 0;
  }
  // Whether the demuxer made room for more of `packet` than the input held.
  // One that reads a packet's declared size and finds the input ending
  // first (NUT's, for one) hands on what came, unflagged, in the buffer it
  // sized for the whole; a parser passes such a packet on as it is. Asked
  // only of a packet that reaches the input's end: elsewhere a packet may
  // be a part of a larger buffer. A raw stream read in chunks for a parser
  // to cut into frames (its demuxer keeps a generic index) has room for a
  // chunk, not for a frame, and is not asked.
  bool CutByTheEnd(const AVPacket& packet) const {
    const AVCodecParserContext* parser = av_stream_get_parser(format->streams[stream]);
    const bool read_in_chunks = (format->iformat->flags & AVFMT_GENERIC_INDEX) != 0 && parser != nullptr &&
                                (parser->flags & PARSER_FLAG_COMPLETE_FRAMES) == 0;
    if (read_in_chunks || packet.buf == nullptr || packet.pos < 0 || packet.pos + packet.size < InputEnd()) {
      return false;
    }
    const std::uint8_t* room_end = packet.buf->data + packet.buf->size - AV_INPUT_BUFFER_PADDING_SIZE;
    return packet.data + packet.size < room_end;
  }
  // Whether `packet` is a JPEG picture that lacks its end. A raw JPEG
  // stream is cut into pictures where each starts, so the input's end
  // hands on what came of the last, unflagged; in a container, a packet
  // read from where bytes are missing runs into the next one. The decoder
  // shows what it has either way. A JPEG picture ends with its EOI marker
  // (0xFF 0xD9), which its coded data never holds (a 0xFF there is
  // followed by 0); a writer may leave a few bytes after it.
  bool JpegWithoutItsEnd(const AVPacket& packet) const {
    constexpr int kMostAfterTheEnd = 64;
    if (!jpeg) {
      return false;
    }
    for (int at = packet.size - 2; at >= 0 && at >= packet.size - 2 - kMostAfterTheEnd; --at) {
      if (packet.data[at] == 0xFF && packet.data[at + 1] == 0xD9) {
        return false;
      }
    }
    return true;
  }
  // The timestamps of `packet` continued as ffmpeg continues them across
  // a jump, in a stream that may restart them: a packet more than a tenth
  // of a second behind the one before, or more than ten seconds from where
  // it was due, is moved to where it was due, and every later packet with
  // it, so that the pictures follow on instead of being dropped.
  void ContinueTimestamps(AVPacket& packet) {
    if ((format->iformat->flags & AVFMT_TS_DISCONT) == 0) {
      return;
    }
    const AVRational time_base = format->streams[stream]->time_base;
    if (packet.dts != AV_NOPTS_VALUE) {
      packet.dts += jumps_taken_out;
      if (next_dts != AV_NOPTS_VALUE) {
        const std::int64_t jump = packet.dts - next_dts;
        if (std::llabs(jump) > av_rescale_q(10, {1, 1}, time_base) ||
            packet.dts + av_rescale_q(1, {1, 10}, time_base) < last_dts) {
          jumps_taken_out -= jump;
          packet.dts -= jump;
          ++jumps;
        }
      }
      last_dts = packet.dts;
      next_dts = packet.dts;
    }
    if (packet.pts != AV_NOPTS_VALUE) {
      packet.pts += jumps_taken_out;
    }
    const std::int64_t duration = packet.duration > 0 ? packet.duration : FrameTicks();
    next_dts = next_dts == AV_NOPTS_VALUE || duration <= 0 ? AV_NOPTS_VALUE : next_dts + duration;
  }
  // Whether `packet` holds data that the demuxer flagged as corrupt, and
  // how that is known. Where a parser cuts the demuxer's chunks into
  // pictures, a packet's own flag may be the next chunk's, whose first
  // bytes ended it, and a first chunk's flag reaches no packet; the
  // demuxer's reports say by timestamp which chunk it was. So a flagged
  // packet is damaged unless the report behind its flag is the next
  // packet's. Where timestamps cannot tell, the packet is taken as damaged:
  // a good picture lost, never a bad one kept.
  enum class Flag { kNone, kReported, kFlagged };
  Flag FlaggedCorrupt(const AVPacket& packet) {
    if (TakeReport(packet.dts)) {
      return Flag::kReported;
    }
    if ((packet.flags & AV_PKT_FLAG_CORRUPT) == 0) {
      return Flag::kNone;
    }
    const AVPacket* next = PeekVideoPacket();
    return next == nullptr || !ReportFor(next->dts) ? Flag::kFlagged : Flag::kNone;
  }
  // Whether a report names the packet with decoding timestamp `dts`.
  bool ReportFor(std::int64_t dts) {
    for (const std::int64_t report : corrupt_reports->Take(stream)) {
      unmatched_reports.push_back(report);
    }
    return std::any_of(unmatched_reports.begin(), unmatched_reports.end(),
                       [&](std::int64_t report) { return Names(report, dts); });
  }
  // As ReportFor, and forgets the reports that name it: the demuxer reports
  // a chunk again each time it reads it, as it does to learn the streams.
  bool TakeReport(std::int64_t dts) {
    if (!ReportFor(dts)) {
      return false;
    }
    unmatched_reports.erase(std::remove_if(unmatched_reports.begin(), unmatched_reports.end(),
                                           [&](std::int64_t report) { return Names(report, dts); }),
                            unmatched_reports.end());
    return true;
  }
  bool Names(std::int64_t report, std::int64_t dts) const {
    return dts != AV_NOPTS_VALUE && TicksAhead(report, dts, format->streams[stream]->pts_wrap_bits) == 0;
  }
  // Two transport streams joined break the continuity that the demuxer
  // checks, and it flags the chunk in progress, the first one's last,
  // although nothing of it was lost. Where the packet after a reported one
  // starts a stream of its own, the size its pictures have, to be set
  // against the reported packet's picture (see JoinJudged); 0 x 0 where it
  // does not. A join of streams of one size cannot be told from a loss,
  // and stays damage.
  FrameSize SizeAfterAJoin() {
    const AVPacket* next = PeekVideoPacket();
    return next == nullptr || (next->flags & AV_PKT_FLAG_KEY) == 0 ? FrameSize{0, 0} : PictureSizeOf(*next);
  }
  // The size of the picture that the key packet `key` decodes to on its
  // own; 0 x 0 when it does not.
  FrameSize PictureSizeOf(const AVPacket& key) const {
    CodecContext probe(avcodec_alloc_context3(codec->codec));
    Frame picture(av_frame_alloc());
    if (!probe || !picture ||
        avcodec_parameters_to_context(probe.get(), format->streams[stream]->codecpar) < 0) {
      throw std::bad_alloc();
    }
    probe->thread_count = 1;
    if (avcodec_open2(probe.get(), codec->codec, nullptr) < 0 || avcodec_send_packet(probe.get(), &key) < 0 ||
        avcodec_send_packet(probe.get(), nullptr) < 0 ||
        avcodec_receive_frame(probe.get(), picture.get()) < 0) {
      return {0, 0};
    }
    return {picture->width, picture->height};
  }
  // How far timestamp `to` is ahead of `from` (behind when negative), where
  // timestamps wrap after `wrap_bits` bits, as MPEG's 33-bit ones do.
  static std::int64_t TicksAhead(std::int64_t to, std::int64_t from, int wrap_bits) {
    const std::uint64_t difference = std::uint64_t(to) - std::uint64_t(from);
    if (wrap_bits <= 0 || wrap_bits >= 64) {
      return std::int64_t(difference);
    }
    const std::uint64_t period = std::uint64_t(1) << wrap_bits;
    const std::uint64_t within = difference & (period - 1);
    return within >= period / 2 ? std::int64_t(within) - std::int64_t(period) : std::int64_t(within);
  }
  // Whether `packet` is the last picture of a transport stream that ends
  // inside one of its fixed-size packets: cut there, so the picture whose
  // data was in progress is not whole. The demuxer hands it on unflagged,
  // as a video chunk states no length.
  bool LastOfARaggedTransportStream() {
    std::int64_t packet_size = 0;
    if (std::strcmp(format->iformat->name, "mpegts") != 0 ||
        av_opt_get_int(format->priv_data, "ts_packetsize", 0, &packet_size) < 0 || packet_size <= 0 ||
        (input.regular && input.size % packet_size == 0)) {
      return false;
    }
    return PeekVideoPacket() == nullptr && InputEnd() % packet_size != 0;
  }
  // How many bytes the input holds: a stream's are known once it ended.
  std::int64_t InputEnd() const { return input.regular ? input.size : input.consumed; }
  std::string CutShort(const char* where) const {
    return input.name + " ends in the middle of " + where + ": it is cut short";
  }
  // Whether bytes are left over after the last frame of a y4m stream, which
  // holds nothing but frames: the y4m reader drops a frame cut short unsaid.
  bool EndsInsideAFrame() const {
    return std::strcmp(format->iformat->name, "yuv4mpegpipe") == 0 && InputEnd() > packets_end;
  }
  void NoteDamage(const std::string& why) {
    if (damage.empty()) {
      damage = why;
    }
  }
  void Drain(const std::string& why) {
    NoteDamage(why);
    avcodec_send_packet(codec.get(), nullptr);
  }
  // Where `picture` is the reported packet's before a possible join: the
  // join is taken, and the damage forgotten, where the next stream's
  // pictures have another size; the decoder alone then judges the picture.
  void JoinJudged(const AVFrame& picture) {
    if (picture.reordered_opaque != joined_at) {
      return;
    }
    if (joined_size.width != picture.width || joined_size.height != picture.height) {
      damaged_packet = -1;
      damage.clear();
    }
    joined_at = -1;
  }

  // Where the input starts, in AV_TIME_BASE, as ffmpeg's reading takes it:
  // in a stream that may restart its timestamps (MPEG program and transport
  // streams), where the first of the streams it reads starts, and only the
  // video is read here. Elsewhere where the first of all its streams does.
  std::int64_t InputStart() const {
    const AVStream& video = *format->streams[stream];
    if (format->start_time == AV_NOPTS_VALUE) {
      return 0;
    }
    if ((format->iformat->flags & AVFMT_TS_DISCONT) != 0 && video.start_time != AV_NOPTS_VALUE) {
      return std::max(format->start_time, av_rescale_q(video.start_time, video.time_base, AV_TIME_BASE_Q));
    }
    return format->start_time;
  }
  // Where `picture` goes, in frames of the rate from the input's start, as
  // ffmpeg reckons it: its timestamp made relative to the start and a hair
  // past any exact midpoint.
  double FramesFromStart(const AVFrame& picture) const {
    const AVStream& video = *format->streams[stream];
    if (picture.best_effort_timestamp == AV_NOPTS_VALUE || rate.num <= 0) {
      return double(schedule.next);
    }
    const std::int64_t start = av_rescale_q(InputStart(), AV_TIME_BASE_Q, video.time_base);
    const int extra_bits = av_clip(29 - av_log2(unsigned(rate.num)), 0, 16);
    const AVRational fine = {rate.den, rate.num << extra_bits};
    double position = double(av_rescale_q(picture.best_effort_timestamp - start, video.time_base, fine));
    position /= double(1 << extra_bits);
    return position + (position < 0 ? -1.0 : 1.0) / double(1 << 17);
  }

  // How many frames of the rate `picture` lasts: its own duration, rounded,
  // where it has one, else one.
  double FrameDuration(const AVFrame& picture) const {
    if (rate.num <= 0) {
      return 1;
    }
    const double frames =
        std::lrint(double(picture.pkt_duration) * av_q2d(format->streams[stream]->time_base) * av_q2d(rate));
    return frames > 0 ? frames : 1;
  }

  void NoteReached(const AVFrame& picture) {
    const AVStream& video = *format->streams[stream];
    if (picture.best_effort_timestamp == AV_NOPTS_VALUE) {
      return;
    }
    // Some containers count their duration from time 0 (Matroska), others
    // from the stream's start: only an end short of both is short, so the
    // later of the two ends is taken.
    const std::int64_t start =
        video.start_time == AV_NOPTS_VALUE ? 0 : std::min<std::int64_t>(video.start_time, 0);
    // A packet without a duration (FLV's, fragmented QuickTime's) lasts a
    // frame at the stream's rate, as the pipe places it; one that states
    // less than the pictures before it were apart (an AVI copied from
    // QuickTime: a tick each, two ticks apart) lasts as long.
    const std::int64_t stated =
        picture.pkt_duration > 0 || rate.num <= 0 ? picture.pkt_duration : FrameTicks();
    const std::int64_t apart = last_shown == AV_NOPTS_VALUE ? 0 : picture.best_effort_timestamp - last_shown;
    last_shown = picture.best_effort_timestamp;
    reached = std::max(reached, av_rescale_q(picture.best_effort_timestamp - start + std::max(stated, apart),
                                             video.time_base, AV_TIME_BASE_Q));
  }

  // Whether the input ended before what its container declared: fewer
  // frames, or more than half a frame's time short of its duration, which
  // the container's rounding of timestamps stays within.
  bool CutShort() const {
    if (total.declared_frames >= 0) {
      return pictures + discarded < total.declared_frames;
    }
    if (total.declared_duration < 0 || total.frame_duration <= 0) {
      return false;
    }
    return total.declared_duration - reached > total.frame_duration / 2;
  }
};

// The next packet of the video stream to the decoder, or, at the input's end
// or its first fault, the request to give up what it holds.
void VideoSource::Decoder::Feed() {
  for (;;) {
    const int result = Read();
    if (result == AVERROR_EXIT || StopSignal() != 0) {
      av_packet_unref(packet.get());
      stopped = true;
      return;
    }
    if (result == AVERROR_EOF) {
      Drain(EndsInsideAFrame() ? CutShort("a frame") : "");
      return;
    }
    if (result < 0) {
      // The system's reason first, then the demuxer's own words.
      Drain(!input.failure.empty() ? input.failure
            : !reported.empty()    ? Reported(true)
                                   : input.name + " is damaged here: " + AvError(result));
      return;
    }
    if (packet->stream_index != stream) {
      av_packet_unref(packet.get());
      continue;
    }
    if (packet->pos >= 0) {
      packets_end = packet->pos + packet->size;
    }
    // A packet that is not whole still goes to the decoder: the picture it
    // starts may show a size change, which says more than "damaged".
    const bool jpeg_without_its_end = JpegWithoutItsEnd(*packet);
    const bool cut = (packet->pos >= 0 && packet->pos == cut_packet_at) ||
                     (raw_jpeg && jpeg_without_its_end) || LastOfARaggedTransportStream();
    const bool after_report = packets == reported_before;
    const Flag flag = FlaggedCorrupt(*packet);
    const bool corrupt = flag != Flag::kNone || cut || after_report || jpeg_without_its_end;
    if (corrupt && damaged_packet < 0) {
      damaged_packet = packets;
      if (flag == Flag::kReported && !cut && !after_report) {
        joined_size = SizeAfterAJoin();
        joined_at = joined_size.width > 0 ? packets : -1;
      }
    }
    codec->reordered_opaque = packets;
    awaited.insert(packets);
    // No decoder holds back this many pictures; a packet that never gives
    // one (a parameter set, a field the next packet completes) is forgotten.
    constexpr std::size_t kMostAwaited = 64;
    if (awaited.size() > kMostAwaited) {
      awaited.erase(awaited.begin());
    }
    ContinueTimestamps(*packet);
    // A packet the demuxer marks to be dropped (before an edit's start, as
    // a trim copied out of a QuickTime file has) is decoded for the
    // pictures after it only, yet counted among the frames declared.
    if ((packet->flags & AV_PKT_FLAG_DISCARD) != 0) {
      ++discarded;
    } else if (pictures == 0 && packet->pts != AV_NOPTS_VALUE) {
      sent_before_first.push_back(packet->pts);
    }
    const int sent = avcodec_send_packet(codec.get(), packet.get());
    av_packet_unref(packet.get());
    if (corrupt) {
      NoteDamage(cut ? CutShort("a frame's data")
                 : after_report
                     ? Reported(true)
                     : input.name + " is damaged here: its data for the picture is incomplete or corrupt");
      // Past a possible join, the next stream's first picture is needed.
      if (joined_at < 0) {
        Drain("");
      }
    } else if (sent < 0) {
      if (damaged_packet < 0) {
        damaged_packet = packets;
      }
      Drain(input.name + " is damaged here: " + AvError(sent));
    }
    ++packets;
    return;
  }
}

// Pixels as `ffmpeg -i IN -pix_fmt bgra` gives them: its scale filter uses
// bicubic libswscale and takes each frame's matrix and range where they are
// tagged, libswscale's defaults for the pixel format where they are not.
const AVFrame& VideoSource::Decoder::Scaled(const AVFrame& in) {
  if (!scaler || scaler_format != in.format || scaler_matrix != in.colorspace ||
      scaler_range != in.color_range) {
    scaler.reset(sws_getContext(in.width, in.height, AVPixelFormat(in.format), in.width, in.height,
                                AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler) {
      const char* name = av_get_pix_fmt_name(AVPixelFormat(in.format));
      throw Failure(input.name + ": its pixels (" + (name != nullptr ? name : "unknown") +
                    ") cannot be converted to BGRA");
    }
    int* inverse = nullptr;
    int* table = nullptr;
    int in_full = 0;
    int out_full = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    sws_getColorspaceDetails(scaler.get(), &inverse, &in_full, &table, &out_full, &brightness, &contrast,
                             &saturation);
    const int* matrix = sws_getCoefficients(in.colorspace);
    if (in.color_range != AVCOL_RANGE_UNSPECIFIED) {
      in_full = in.color_range == AVCOL_RANGE_JPEG;
    }
    sws_setColorspaceDetails(scaler.get(), matrix, in_full, matrix, out_full, brightness, contrast,
                             saturation);
    scaler_format = in.format;
    scaler_matrix = in.colorspace;
    scaler_range = in.color_range;
  }
  if (!bgra) {
    bgra = AllocateFrame();
    bgra->format = AV_PIX_FMT_BGRA;
    bgra->width = in.width;
    bgra->height = in.height;
    if (av_frame_get_buffer(bgra.get(), 0) < 0) {
      throw std::bad_alloc();
    }
  }
  sws_scale(scaler.get(), in.data, in.linesize, 0, in.height, bgra->data, bgra->linesize);
  return *bgra;
}

// A picture in BGRA, turned upright where the stream says so. The plug-in's
// lines are bottom-up: copied from the last up.
void VideoSource::Decoder::Convert(const AVFrame& in, std::uint8_t* out) {
  const AVFrame& converted = upright ? upright->Convert(in, input.name) : Scaled(in);
  const std::size_t line_bytes = 4 * std::size_t(converted.width);
  for (int y = 0; y < converted.height; ++y) {
    std::memcpy(out + std::size_t(converted.height - 1 - y) * line_bytes,
                converted.data[0] + std::ptrdiff_t(y) * converted.linesize[0], line_bytes);
  }
}

std::unique_ptr<VideoSource> VideoSource::Open(const std::string& path) {
  // Decoding runs with the libraries' errors on, whatever -q says, as it
  // always has: some decoders ask for the level before they report what
  // they find; kzd's own filter decides what is printed.
  av_log_set_level(std::max(av_log_get_level(), AV_LOG_WARNING));
  auto decoder = std::make_unique<Decoder>();
  Input& input = decoder->input;
  input.name = path == "-" ? "standard input" : path;
  input.fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (input.fd < 0) {
    throw Failure("cannot open " + path + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (fstat(input.fd, &status) == 0 && S_ISREG(status.st_mode)) {
    input.regular = true;
    input.size = status.st_size;
  }
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBytes));
  decoder->io = buffer == nullptr ? nullptr
                                  : avio_alloc_context(buffer, kReadBytes, 0, &input, ReadInput, nullptr,
                                                       input.regular ? SeekInput : nullptr);
  decoder->format = avformat_alloc_context();
  if (decoder->io == nullptr || decoder->format == nullptr) {
    av_free(decoder->io == nullptr ? buffer : nullptr);
    throw std::bad_alloc();
  }
  decoder->io->seekable = input.regular ? AVIO_SEEKABLE_NORMAL : 0;
  decoder->format->pb = decoder->io;
  decoder->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  decoder->format->interrupt_callback = {InterruptOnStopSignal, nullptr};
  // From the start: the packets read to learn the streams are buffered, and
  // come out later, after the reports on them.
  decoder->corrupt_reports = std::make_unique<ReportedCorruptPackets>(decoder->format);

  int result = avformat_open_input(&decoder->format, nullptr, nullptr, nullptr);
  if (StopSignal() != 0) {
    throw Interrupted("interrupted by " + SignalName(StopSignal()) + " while opening " + input.name,
                      StopSignal());
  }
  if (result < 0) {
    throw Failure(NotReadable(input, decoder->Reason(result), path));
  }
  if (decoder->IndexBehindAStream()) {
    throw Failure("cannot seek " + input.name +
                  ": give the file's name, as its index comes after its pictures and is needed to read them "
                  "(or put the index first: ffmpeg -i IN -c copy -movflags +faststart OUT.mov)");
  }
  // From here on: what the header logs is no damage to a picture.
  AVFormatContext* const format = decoder->format;
  decoder->demuxer_errors = std::make_unique<LoggedErrors>(
      format, [format] { return format->pb != nullptr ? avio_tell(format->pb) : -1; });
  result = avformat_find_stream_info(decoder->format, nullptr);
  if (result < 0) {
    throw Failure("cannot read the streams of " + input.name + ": " + decoder->Reason(result));
  }
  decoder->probe_reported = decoder->demuxer_errors->Take(&decoder->probe_reported_at);
  const AVCodec* codec = nullptr;
  decoder->stream = av_find_best_stream(decoder->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (decoder->stream == AVERROR_STREAM_NOT_FOUND) {
    throw Failure(input.name + " holds no video stream (it is " + decoder->format->iformat->long_name + ")");
  }
  if (decoder->stream < 0 || codec == nullptr) {
    const int video = av_find_best_stream(decoder->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodecParameters& coded = *decoder->format->streams[video]->codecpar;
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    throw Failure(input.name + ": its video (" +
                  (coded.codec_id == AV_CODEC_ID_NONE ? av_fourcc_make_string(tag, coded.codec_tag)
                                                      : avcodec_get_name(coded.codec_id)) +
                  ") is not a codec that the ffmpeg libraries here decode");
  }
  AVStream* stream = decoder->format->streams[decoder->stream];
  if (HasAlphaBeside(*stream)) {
    const AVCodec* with_alpha = AlphaDecoder(*stream);
    decoder->alpha_lost = with_alpha == nullptr;
    codec = with_alpha != nullptr ? with_alpha : codec;
  }
  // Turned as ffmpeg turns it: a quarter turn trades the sides. A size
  // that cannot be taken is refused before anything is decoded.
  const Turn stream_turn = TurnOf(reinterpret_cast<const std::int32_t*>(
      av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)));
  decoder->coded_width = stream->codecpar->width;
  decoder->coded_height = stream->codecpar->height;
  const std::string refusal = decoder->SizeRefusal(stream_turn, path);
  if (!refusal.empty()) {
    throw Failure(refusal);
  }
  decoder->codec.reset(avcodec_alloc_context3(codec));
  if (!decoder->codec) {
    throw std::bad_alloc();
  }
  result = avcodec_parameters_to_context(decoder->codec.get(), stream->codecpar);
  decoder->codec->thread_count = FindsItsErrorsOnAnyThreads(codec->id) ? 0 : 1;  // 0: one per core
  decoder->codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (result >= 0) {
    // The decoder's threads start here; a stop signal must reach this
    // thread, which may be waiting on the input, never one of them.
    const StopSignalsBlocked on_its_threads;
    result = avcodec_open2(decoder->codec.get(), codec, nullptr);
  }
  if (result < 0) {
    throw Failure(input.name + ": cannot open its " + codec->name + " decoder: " + AvError(result));
  }
  const AVRational rate = av_guess_frame_rate(decoder->format, stream, nullptr);
  KZDPictureTiming timing = TimingOf(decoder->format, stream, rate);
  if (rate.num > 0 && rate.den > 0) {
    decoder->rate = rate;
    ThousandOver1001Check check({std::uint64_t(rate.num), std::uint64_t(rate.den)},
                                {std::uint64_t(stream->time_base.num), std::uint64_t(stream->time_base.den)});
    decoder->ReadAheadFor(check);
    const Ratio settled = check.rate();
    if (settled.den != std::uint64_t(rate.den)) {
      timing.rate_num = std::uint32_t(settled.num);
      timing.rate_den = std::uint32_t(settled.den);
      decoder->rate = {int(settled.num), int(settled.den)};
    }
  }
  decoder->schedule.starts_anywhere = decoder->format->nb_streams == 1;
  const std::string_view demuxer = decoder->format->iformat->name;
  decoder->jpeg = stream->codecpar->codec_id == AV_CODEC_ID_MJPEG;
  decoder->raw_jpeg = decoder->jpeg && (demuxer == "mjpeg" || demuxer == "jpeg_pipe");
  decoder->total = TotalOf(decoder->format, stream, timing);
  const long long total = decoder->total.frames;
  std::unique_ptr<VideoSource> source(
      new VideoSource(std::move(decoder), {stream->codecpar->width, stream->codecpar->height}));
  source->timing_ = timing;
  source->total_ = total;
  // The first picture's own turn, where it has one (H.264's and HEVC's
  // display orientation), wins over the stream's, as in ffmpeg.
  source->DecodeFirst();
  const AVFrameSideData* shown = source->first_got_ ? av_frame_get_side_data(source->decoder_->picture.get(),
                                                                             AV_FRAME_DATA_DISPLAYMATRIX)
                                                    : nullptr;
  if (shown != nullptr && shown->size >= 9 * sizeof(std::int32_t)) {
    source->SettleTurn(TurnOf(reinterpret_cast<const std::int32_t*>(shown->data)), "as its pictures say",
                       path);
  } else {
    source->SettleTurn(stream_turn, "as its display matrix says", path);
  }
  if (RateIsGuessed(*source->decoder_->format, source->decoder_->input, *source->decoder_->codec)) {
    // Placed by the guess all the same, as the pipe places them; the file
    // stores no rate, as for any other input that states none.
    source->timing_.rate_num = 0;
    source->timing_.rate_den = 0;
  }
  if (StoredAsItIs(*stream->codecpar) && !source->decoder_->upright) {
    source->layout_ = FrameLayout::kFields;
    source->has_alpha_ = stream->codecpar->format == AV_PIX_FMT_YUVA422P;
  }
  return source;
}

VideoSource::VideoSource(std::unique_ptr<Decoder> decoder, FrameSize size)
    : FrameSource(size.width, size.height), decoder_(std::move(decoder)) {}

VideoSource::~VideoSource() = default;

void VideoSource::DecodeFirst() {
  try {
    first_got_ = Decode();
  } catch (const Failure&) {
    first_failure_ = std::current_exception();
  }
  first_decoded_ = true;
}

bool VideoSource::DecodeOrTakeFirst() {
  if (!first_decoded_) {
    return Decode();
  }
  first_decoded_ = false;
  if (first_failure_) {
    std::rethrow_exception(std::exchange(first_failure_, nullptr));
  }
  return first_got_;
}

void VideoSource::SettleTurn(const Turn& turn, const char* said_by, const std::string& path) {
  Decoder& d = *decoder_;
  const std::string refusal = d.SizeRefusal(turn, path);
  if (!refusal.empty()) {
    throw Failure(refusal);
  }
  set_size(turn.swaps_sides ? d.coded_height : d.coded_width,
           turn.swaps_sides ? d.coded_width : d.coded_height);
  if (turn.swaps_sides) {
    std::swap(timing_.sar_num, timing_.sar_den);
  }
  d.turn = turn;
  d.turn_said_by = said_by;
  if (!turn.filters.empty()) {
    d.upright = std::make_unique<UprightPictures>(turn.filters);
  }
}

// The decoding loop, as the libraries' own examples have it: the pictures
// the decoder has ready, then the next packet of the stream. Where the
// input ends or goes wrong, the decoder is drained, so that every picture it
// holds from before the fault is kept, however many threads it decodes on;
// the fault is raised at the first picture that is not whole, or once the
// decoder is empty. Returns false at the end, with the picture in
// `d.picture` otherwise.
bool VideoSource::Decode() {
  Decoder& d = *decoder_;
  for (;;) {
    int result = avcodec_receive_frame(d.codec.get(), d.picture.get());
    if (result == 0) {
      const AVFrame& picture = *d.picture;
      if (d.pictures == 0) {
        // The first picture's size is the stream's, as the pipe takes it:
        // a stream's header may hold what its probe saw last.
        d.coded_width = picture.width;
        d.coded_height = picture.height;
      }
      if (picture.width != d.coded_width || picture.height != d.coded_height) {
        const std::string size = SizeText(picture.width, picture.height);
        av_frame_unref(d.picture.get());
        throw Failure(d.input.name + " changes size here, from " + SizeText(d.coded_width, d.coded_height) +
                      " to " + size + "; a KZD file holds frames of one size");
      }
      d.awaited.erase(picture.reordered_opaque);
      d.JoinJudged(picture);
      const bool from_damage = d.damaged_packet >= 0 && picture.reordered_opaque >= d.damaged_packet;
      if (from_damage || (picture.flags & AV_FRAME_FLAG_CORRUPT) != 0 || picture.decode_error_flags != 0) {
        av_frame_unref(d.picture.get());
        throw Failure(from_damage ? d.damage
                                  : d.input.name + " is damaged here: the picture decodes with errors");
      }
      d.NoteReached(picture);
      if (d.pictures++ == 0) {
        // Pictures come out in the order they are shown: one shown earlier
        // that has not come out by now is lost.
        if (picture.best_effort_timestamp != AV_NOPTS_VALUE) {
          d.lost_before_first =
              std::count_if(d.sent_before_first.begin(), d.sent_before_first.end(),
                            [&](std::int64_t pts) { return pts < picture.best_effort_timestamp; });
        }
        d.sent_before_first = {};
        const AVFieldOrder tagged = d.format->streams[d.stream]->codecpar->field_order;
        timing_.field_order = FieldOrderOfPicture(tagged, picture, timing_.field_order);
        d.order_overridden =
            tagged == AV_FIELD_PROGRESSIVE && timing_.field_order != KZD_FIELD_ORDER_PROGRESSIVE;
      } else if (d.order_overridden && picture.interlaced_frame == 0) {
        ++d.progressive_after;
      }
      return true;
    }
    if (result == AVERROR_EOF) {
      if (!d.damage.empty()) {
        throw Failure(d.damage);
      }
      if (d.CutShort()) {
        throw Failure(d.input.name + " ends after " + std::to_string(d.pictures) + " of " +
                      std::to_string(d.total.frames) + " frames: it is cut short");
      }
      return false;
    }
    if (result != AVERROR(EAGAIN)) {
      // A decoder on threads tells of a packet it could not decode only
      // later, without saying which: none is taken from there on that has
      // not come out yet.
      if (d.damaged_packet < 0) {
        d.damaged_packet = d.awaited.empty() ? d.packets : *d.awaited.begin();
      }
      d.Drain(d.input.name + " is damaged here: " + AvError(result));
      continue;
    }
    d.Feed();
    if (d.stopped) {
      return false;
    }
  }
}

void VideoSource::Emit(const AVFrame& picture, std::uint8_t* frame) {
  if (layout_ == FrameLayout::kFields) {
    StoreFields(picture, frame);
  } else {
    decoder_->Convert(picture, frame);
  }
}

void VideoSource::StoreFields(const AVFrame& picture, std::uint8_t* frame) {
  const int expected = has_alpha_ ? AV_PIX_FMT_YUVA422P : AV_PIX_FMT_YUV422P;
  if (picture.format != expected || picture.color_range != AVCOL_RANGE_MPEG) {
    const char* name = av_get_pix_fmt_name(AVPixelFormat(picture.format));
    throw Failure(decoder_->input.name + " changes its pixels here, from " +
                  av_get_pix_fmt_name(AVPixelFormat(expected)) + " in studio range to " +
                  (name != nullptr ? name : "unknown") + "; a file stored exactly holds one kind");
  }
  PlanarPicture planar;
  for (int i = 0; i < (has_alpha_ ? 4 : 3); ++i) {
    planar.plane[i] = picture.data[i];
    planar.stride[i] = picture.linesize[i];
  }
  StoreAsFields(planar, width(), height(), frame);
}

// Frames at a constant rate, as the ffmpeg pipe gives them: each picture
// placed by its timestamp, a gap before it filled with the picture before,
// and a picture a frame or more behind its place dropped.
bool VideoSource::Next(std::uint8_t* frame) {
  Decoder& d = *decoder_;
  Schedule& due = d.schedule;
  while (due.previous_copies == 0 && due.copies == 0) {
    if (d.finished) {
      // Damage the demuxer reported only as the input ended: every frame
      // is out as the ffmpeg pipe gives it, and the loss is still a loss.
      if (!d.reported.empty()) {
        throw Failure(d.Reported(false));
      }
      if (d.lost_before_first > 0) {
        throw Failure(d.LostAtTheStart());
      }
      return false;
    }
    if (!DecodeOrTakeFirst()) {
      if (d.stopped) {
        return false;
      }
      d.finished = true;
      if (due.placed > 0) {
        due.Finish();
      }
      continue;
    }
    // The picture before is the last one decoded, whether it went out or not.
    const double position = d.FramesFromStart(*d.picture);
    const double duration = d.FrameDuration(*d.picture);
    av_frame_unref(due.previous.get());
    av_frame_move_ref(due.previous.get(), due.current.get());
    av_frame_move_ref(due.current.get(), d.picture.get());
    due.Place(position, duration);
    // Once the input is known to be damaged, a picture that fills a gap or
    // stands in for more than its own place covers pictures that were
    // lost there: the damage is named where the first of them belongs.
    if (!d.damage.empty() && (due.previous_copies > 0 || due.copies > 1)) {
      throw Failure(d.damage);
    }
  }
  if (due.previous_copies > 0) {
    --due.previous_copies;
    Emit(*due.previous, frame);
  } else {
    --due.copies;
    Emit(*due.current, frame);
  }
  ++due.emitted;
  return true;
}

std::string VideoSource::Remarks() const {
  std::string remarks = RateKept(decoder_->schedule);
  const auto add = [&](const std::string& remark) { remarks += (remarks.empty() ? "" : "; ") + remark; };
  if (decoder_->order_overridden) {
    const char* order = timing_.field_order == KZD_FIELD_ORDER_TOP_FIRST ? "top" : "bottom";
    add(std::string("its pictures are interlaced ") + order +
        " field first: its container's progressive tag is overridden" +
        (decoder_->progressive_after > 0
             ? " (the first one's order stored, though " + std::to_string(decoder_->progressive_after) +
                   " later ones are progressive)"
             : ""));
  }
  if (!decoder_->turn.said.empty()) {
    add("its pictures are " + decoder_->turn.said + ", " + decoder_->turn_said_by);
  }
  if (decoder_->jumps > 0) {
    add("its timestamps jump " +
        (decoder_->jumps == 1 ? std::string("once") : std::to_string(decoder_->jumps) + " times") +
        " (streams joined?), and are continued across, as ffmpeg does");
  }
  if (decoder_->alpha_lost) {
    add("its alpha is lost: the ffmpeg libraries here lack the libvpx decoder that reads it");
  }
  return remarks;
}

}  // namespace kzd_tool
