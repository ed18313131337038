// Video containers through the ffmpeg libraries: each frame's fields woven
// into planar 4:2:2 (with its alpha where the file has it), converted to
// what the encoder takes only where it takes no 4:2:2 at 8 bits (more bits
// and full chroma by this file's own widening, which keeps every stored
// sample; RGB by the PNG export's inverse transform; anything else by the
// scaler), encoded and
// muxed with the file's timing and BT.601 studio-range tags.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "exports/export_format.h"
#include "exports/video_read_back.h"
#include "exports/woven_frame.h"
#include "inverse_colour.h"
#include "support/errors.h"
#include "support/libav.h"
#include "support/memory_limits.h"
#include "support/output_file.h"
#include "support/stop_signals.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace kzd_tool {
namespace {

// libx265's own log level for one of the libraries' levels.
const char* X265LogLevel(int library_level) {
  if (library_level < AV_LOG_ERROR) {
    return "log-level=none";
  }
  if (library_level < AV_LOG_WARNING) {
    return "log-level=error";
  }
  return library_level < AV_LOG_INFO ? "log-level=warning" : "log-level=info";
}

// The encoders' threads: a fixed count, see Open.
constexpr int kEncoderThreads = 16;

// The codec each container is best known by for this material: lossless
// FFV1 in Matroska and NUT, ProRes in QuickTime, H.264 in MP4; any other
// container's own default.
const AVCodec* DefaultEncoder(const AVOutputFormat& muxer) {
  const std::string name = muxer.name;
  if (name == "matroska" || name == "nut") {
    return avcodec_find_encoder(AV_CODEC_ID_FFV1);
  }
  if (name == "mov") {
    return avcodec_find_encoder_by_name("prores_ks");
  }
  if (name == "mp4") {
    return avcodec_find_encoder_by_name("libx264");
  }
  return avcodec_find_encoder(muxer.video_codec);
}

// An audio container whose video is an image format (PNG, JPEG): its
// cover art, one picture, never frames.
bool HoldsOnlyCoverArt(const AVOutputFormat& muxer) {
  const AVCodecDescriptor* video = avcodec_descriptor_get(muxer.video_codec);
  return muxer.audio_codec != AV_CODEC_ID_NONE && video != nullptr && video->mime_types != nullptr &&
         std::string(video->mime_types[0]).rfind("image/", 0) == 0;
}

// QuickTime and MP4 write their index last and seek back to point to it,
// unless they are written in fragments, each with an index of its own.
bool IndexedAtTheEnd(const AVOutputFormat& muxer) {
  const std::string name = muxer.name;
  return name == "mov" || name == "mp4";
}

// A named pipe or a socket, which the ffmpeg libraries cannot seek in.
bool CannotSeek(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

bool Supports(const AVCodec& codec, AVPixelFormat format) {
  for (const AVPixelFormat* supported = codec.pix_fmts; *supported != AV_PIX_FMT_NONE; ++supported) {
    if (*supported == format) {
      return true;
    }
  }
  return false;
}

// The first of `preferred` that `codec` takes, else AV_PIX_FMT_NONE.
template <std::size_t N>
AVPixelFormat FirstSupported(const AVCodec& codec, const AVPixelFormat (&preferred)[N]) {
  for (const AVPixelFormat format : preferred) {
    if (Supports(codec, format)) {
      return format;
    }
  }
  return AV_PIX_FMT_NONE;
}

bool HasAlpha(AVPixelFormat format) {
  return (av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

bool IsRgb(AVPixelFormat format) { return (av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_RGB) != 0; }

// NUT names any raw pixel format; every other container that holds raw
// pictures knows packed 4:2:2 (QuickTime's 2vuy, AVI's and Matroska's
// UYVY) and few or none of the planar ones, whose files it writes all the
// same, unreadable.
bool NamesEveryRawFormat(const AVOutputFormat& muxer) { return std::string(muxer.name) == "nut"; }

// 4:2:2 as stored where the encoder takes it, else the nearest that keeps
// the most: more bits, then full chroma, then subsampled chroma; where it
// takes no YUV, the nearest RGB, with alpha where the file has it. Raw
// pictures are the stored 4:2:2 as the container lays it out.
AVPixelFormat EncoderFormat(const AVCodec& codec, const AVOutputFormat& muxer, bool alpha) {
  if (codec.id == AV_CODEC_ID_RAWVIDEO && !NamesEveryRawFormat(muxer)) {
    return AV_PIX_FMT_UYVY422;
  }
  static constexpr AVPixelFormat kWithAlpha[] = {AV_PIX_FMT_YUVA422P, AV_PIX_FMT_YUVA422P10LE,
                                                 AV_PIX_FMT_YUVA444P10LE, AV_PIX_FMT_YUVA444P,
                                                 AV_PIX_FMT_YUVA444P12LE};
  static constexpr AVPixelFormat kOpaque[] = {AV_PIX_FMT_YUV422P,     AV_PIX_FMT_YUV422P10LE,
                                              AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV444P,
                                              AV_PIX_FMT_YUV422P12LE, AV_PIX_FMT_YUV420P};
  if (codec.pix_fmts == nullptr) {
    return alpha ? AV_PIX_FMT_YUVA422P : AV_PIX_FMT_YUV422P;
  }
  const AVPixelFormat chosen = alpha ? FirstSupported(codec, kWithAlpha) : AV_PIX_FMT_NONE;
  if (chosen != AV_PIX_FMT_NONE) {
    return chosen;
  }
  const AVPixelFormat opaque = FirstSupported(codec, kOpaque);
  return opaque != AV_PIX_FMT_NONE
             ? opaque
             : avcodec_find_best_pix_fmt_of_list(
                   codec.pix_fmts, alpha ? AV_PIX_FMT_YUVA422P : AV_PIX_FMT_YUV422P, alpha ? 1 : 0, nullptr);
}

// Why `chosen` for `codec` holds none of the file's alpha: the codec has
// none, or only in a format that would give up more of the pictures.
std::string WhyNoAlpha(const AVCodec& codec, const AVOutputFormat& muxer, AVPixelFormat chosen) {
  const std::string pixels = av_get_pix_fmt_name(chosen);
  if (codec.id == AV_CODEC_ID_RAWVIDEO) {
    return std::string("raw pictures in ") + muxer.name + " are " + pixels +
           ", the stored 4:2:2 bytes, which hold no alpha; .nut holds raw pictures with it";
  }
  for (const AVPixelFormat* format = codec.pix_fmts; format != nullptr && *format != AV_PIX_FMT_NONE;
       ++format) {
    if (HasAlpha(*format) && av_pix_fmt_desc_get(*format)->nb_components == 4) {
      return std::string(codec.name) + " keeps alpha only in " + av_get_pix_fmt_name(*format) +
             ", which holds less of the pictures than " + pixels;
    }
  }
  return std::string(codec.name) + " keeps no alpha";
}

// Planar YUV with full-height chroma, 4:2:2 or 4:4:4, at 8 to 16 bits in
// native order: what WidenFrame makes from the stored 4:2:2 without a
// scaler.
bool Widens(AVPixelFormat format) {
  const AVPixFmtDescriptor& desc = *av_pix_fmt_desc_get(format);
  return (desc.flags & AV_PIX_FMT_FLAG_PLANAR) != 0 && (desc.flags & AV_PIX_FMT_FLAG_RGB) == 0 &&
         (desc.flags & AV_PIX_FMT_FLAG_BE) == 0 && desc.log2_chroma_h == 0 && desc.log2_chroma_w <= 1 &&
         desc.comp[0].depth >= 8 && desc.comp[0].depth <= 16 && desc.nb_components >= 3;
}

// One line of 8-bit samples at `depth` bits: studio-range video by a
// shift, which keeps each value's place in the range; full-range alpha
// stretched to the new top.
template <typename Sample>
void WidenVideo(const std::uint8_t* in, std::size_t count, int depth, Sample* out) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = Sample(in[i] << (depth - 8));
  }
}
template <typename Sample>
void WidenAlpha(const std::uint8_t* in, std::size_t count, int depth, Sample* out) {
  const unsigned top = (1u << depth) - 1;
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = Sample((in[i] * top + 127) / 255);
  }
}
// 4:2:2 chroma to 4:4:4: each stored sample stays where it is sited, on
// the even pixels, and only the odd pixels between two are interpolated;
// the last, with none after it, repeats the one before.
template <typename Sample>
void WidenChromaTo444(const std::uint8_t* in, std::size_t pixels, int depth, Sample* out) {
  const std::size_t pairs = (pixels + 1) / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    const unsigned here = in[i];
    const unsigned next = i + 1 < pairs ? in[i + 1] : here;
    out[2 * i] = Sample(here << (depth - 8));
    if (2 * i + 1 < pixels) {
      out[2 * i + 1] = Sample((((here + next) << (depth - 8)) + 1) >> 1);
    }
  }
}

// The stored 4:2:2 frame `in` (yuv422p or yuva422p) as `out`, a format
// that Widens.
template <typename Sample>
void WidenFrame(const AVFrame& in, AVFrame& out) {
  const AVPixFmtDescriptor& desc = *av_pix_fmt_desc_get(AVPixelFormat(out.format));
  const int depth = desc.comp[0].depth;
  const std::size_t width = std::size_t(out.width);
  const std::size_t chroma = (width + 1) / 2;
  const bool alpha = (desc.flags & AV_PIX_FMT_FLAG_ALPHA) != 0 && in.data[3] != nullptr;
  for (int y = 0; y < out.height; ++y) {
    const auto from = [&in, y](int plane) { return in.data[plane] + std::ptrdiff_t(y) * in.linesize[plane]; };
    const auto to = [&out, y](int plane) {
      return reinterpret_cast<Sample*>(out.data[plane] + std::ptrdiff_t(y) * out.linesize[plane]);
    };
    WidenVideo(from(0), width, depth, to(0));
    for (const int plane : {1, 2}) {
      if (desc.log2_chroma_w == 1) {
        WidenVideo(from(plane), chroma, depth, to(plane));
      } else {
        WidenChromaTo444(from(plane), width, depth, to(plane));
      }
    }
    if (alpha) {
      WidenAlpha(from(3), width, depth, to(3));
    }
  }
}

// 625-line pictures are PAL's, whose BT.601 matrix and primaries carry the
// bt470bg tag; every other size is tagged as 525-line (smpte170m).
//
// The "prores" encoder (prores_aw) writes only the codes ProRes defines and
// puts RGB or "reserved" in place of any other. ProRes codes BT.601's
// matrix, which 625 and 525 lines share, as smpte170m, and its transfer as
// BT.709's, the same curve.
//
// RGB pictures have no matrix, and the scaler makes them full range: a
// matrix tag would have decoders take them for YUV.
void TagColour(AVCodecContext& context, const AVCodec& codec) {
  const bool pal = context.height == 576;
  const bool prores_codes_only = codec.id == AV_CODEC_ID_PRORES && std::string(codec.name) != "prores_ks";
  const bool rgb = IsRgb(context.pix_fmt);
  context.colorspace = rgb                         ? AVCOL_SPC_RGB
                       : pal && !prores_codes_only ? AVCOL_SPC_BT470BG
                                                   : AVCOL_SPC_SMPTE170M;
  context.color_primaries = pal ? AVCOL_PRI_BT470BG : AVCOL_PRI_SMPTE170M;
  // BT.601's transfer, for either line count.
  context.color_trc = prores_codes_only ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
  context.color_range = rgb ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
}

// Matroska holds, beside its own codecs, any that AVI or QuickTime names,
// in the Video for Windows or QuickTime mode its muxer writes them in
// (utvideo, huffyuv, png, tiff...), which avformat_query_codec admits only
// below normal compliance; the file read back shows whether a decoder
// reads them so. A container that cannot tell (a negative answer) is left
// to its muxer.
bool HoldsCodec(const AVOutputFormat& muxer, AVCodecID codec) {
  if (avformat_query_codec(&muxer, codec, FF_COMPLIANCE_NORMAL) != 0) {
    return true;
  }
  const AVCodecTag* const borrowed[] = {avformat_get_riff_video_tags(), avformat_get_mov_video_tags(),
                                        nullptr};
  return std::string(muxer.name) == "matroska" && av_codec_get_tag(borrowed, codec) != 0;
}

// 625 and 525 lines share BT.601's matrix, whichever name a codec gives it.
bool SameMatrix(AVColorSpace one, AVColorSpace other) {
  const auto bt601 = [](AVColorSpace matrix) {
    return matrix == AVCOL_SPC_BT470BG || matrix == AVCOL_SPC_SMPTE170M;
  };
  return one == other || (bt601(one) && bt601(other));
}

AVFieldOrder FieldOrderOf(FieldOrder order) {
  switch (order) {
    case FieldOrder::kTopFirst:
      return AV_FIELD_TT;
    case FieldOrder::kBottomFirst:
      return AV_FIELD_BB;
    case FieldOrder::kProgressive:
      break;
  }
  return AV_FIELD_PROGRESSIVE;
}

// A muxer's context and the output it opened, freed together on every
// path, the constructor's failures among them.
struct OutputContextFree {
  void operator()(AVFormatContext* format) const {
    avio_closep(&format->pb);
    avformat_free_context(format);
  }
};
using OutputContext = std::unique_ptr<AVFormatContext, OutputContextFree>;

// After a stop signal the frames still in an encoder are not wanted, yet
// closing it waits for its threads to code every one they hold: seconds for
// a look-ahead encoder with many threads on few cores. The command ends
// right after, so the encoder is kept, reachable, until the process goes.
void Abandon(CodecContext encoder) {
  static auto* const abandoned = new std::vector<CodecContext>();
  abandoned->push_back(std::move(encoder));
}

class VideoExport : public ExportFormat {
 public:
  ~VideoExport() override {
    if (StopSignal() != 0) {
      Abandon(std::move(encoder_));
    }
  }
  VideoExport(const VideoExport&) = delete;
  VideoExport& operator=(const VideoExport&) = delete;

  VideoExport(const std::string& path, const std::string& container, const std::string& codec_name,
              const kzd::FileInfo& info, const PictureTiming& timing)
      : info_(info), name_(path == "-" ? "standard output" : path) {
    // The encoders obtain each packet afresh, as large as the frame could
    // code to: several frames' worth of bytes.
    KeepFreedMemory(16 * std::int64_t(info.width) * info.height);
    const AVOutputFormat* muxer = av_guess_format(container.c_str(), nullptr, nullptr);
    if (HoldsOnlyCoverArt(*muxer)) {
      throw Failure(name_ + ": " + muxer->name +
                    " holds audio, and video only as a still picture beside it; export to a video "
                    "container (.mkv, .mov, .mp4...)");
    }
    const AVCodec* codec = codec_name.empty() ? DefaultEncoder(*muxer) : FindVideoEncoder(codec_name);
    if (codec == nullptr) {
      throw UsageError(codec_name.empty() ? std::string("the ffmpeg libraries here have no encoder for ") +
                                                muxer->name + "; choose one with --codec"
                                          : "--codec: '" + codec_name +
                                                "' is not a video encoder of the ffmpeg libraries here "
                                                "(ffmpeg -encoders lists them)" +
                                                NearestEncoder(codec_name));
    }
    if (!HoldsCodec(*muxer, codec->id)) {
      throw UsageError(std::string("--codec: ") + muxer->name + " cannot hold " + codec->name +
                       "; choose another codec or container");
    }
    if (path != "-" && IndexedAtTheEnd(*muxer) && CannotSeek(path)) {
      throw UsageError("-o " + path + ": " + muxer->name +
                       " writes its index last and must seek back to it, which a pipe cannot; give "
                       "--format matroska, or write a fragmented " +
                       muxer->name + " to standard output (-o - --format " + muxer->name + " > " + path +
                       ")");
    }
    Open(path, *muxer, *codec, timing);
    NoteWhatTheContainerLeavesOut(*muxer, timing);
  }

  void Write(std::size_t /*index*/, kzd::Planes& planes) override {
    Check(av_frame_make_writable(planar_.get()), "cannot prepare a frame for");
    const WovenFrame frame(info_, planes);
    for (std::int32_t y = 0; y < frame.height(); ++y) {
      const std::uint8_t* alpha = frame.has_alpha() ? frame.AlphaLine(y) : nullptr;
      if (planar_->format == AV_PIX_FMT_RGBA) {
        kzd::UyvyLineToRgba(frame.VideoLine(y), alpha, frame.width(), Line(*planar_, 0, y));
        continue;
      }
      frame.SplitVideoLine(y, Line(*planar_, 0, y), Line(*planar_, 1, y), Line(*planar_, 2, y));
      if (alpha != nullptr) {
        std::copy_n(alpha, frame.width(), Line(*planar_, 3, y));
      }
    }
    AVFrame* picture = planar_.get();
    if (converted_) {
      Check(av_frame_make_writable(converted_.get()), "cannot prepare a frame for");
      if (!scaler_) {
        if (av_pix_fmt_desc_get(AVPixelFormat(converted_->format))->comp[0].depth == 8) {
          WidenFrame<std::uint8_t>(*planar_, *converted_);
        } else {
          WidenFrame<std::uint16_t>(*planar_, *converted_);
        }
      } else {
        sws_scale(scaler_.get(), planar_->data, planar_->linesize, 0, frame.height(), converted_->data,
                  converted_->linesize);
      }
      picture = converted_.get();
    }
    picture->pts = next_pts_++;
    picture->interlaced_frame = encoder_->field_order != AV_FIELD_PROGRESSIVE;
    picture->top_field_first = encoder_->field_order == AV_FIELD_TT;
    Encode(picture);
  }

  // An encoder that looks ahead holds many frames; coding them all can take
  // far longer than a stop signal may wait, so they are left out then.
  // None coded then leaves the output unfinished, which leaves no file.
  std::size_t Finish() override {
    if (StopSignal() == 0) {
      Encode(nullptr);
    }
    if (written_ == 0) {
      return std::size_t(next_pts_);
    }
    Check(av_write_trailer(format_.get()), "cannot finish");
    Check(avio_closep(&format_->pb), "cannot close");
    if (to_file_) {
      CheckTheFileReadBack();
    }
    if (landing_) {
      landing_->Land();
    }
    return std::size_t(next_pts_ - written_);
  }

 private:
  // A stop signal ends the export at the next frame, and a file is then
  // finished with the frames so far, so that it plays: writes to a file are
  // never broken off, even one in progress when the signal comes. Only a
  // pipe, whose reader may have stalled, is interrupted.
  static int InterruptOnStopSignal(void* opaque) {
    return !static_cast<const VideoExport*>(opaque)->to_file_ && StopSignal() != 0 ? 1 : 0;
  }

  // NUT's stream header has a place for the rate and the pixel aspect ratio
  // only, and FFV1 carries neither a field order nor colour tags of its own.
  static void NoteWhatTheContainerLeavesOut(const AVOutputFormat& muxer, const PictureTiming& timing) {
    if (std::string(muxer.name) == "nut") {
      std::fprintf(
          stderr,
          "kzd: note: nut keeps the rate and pixel aspect ratio, but no field order (%s here) and no "
          "colour tags (BT.601, studio range); .mkv keeps them\n",
          FieldOrderText(timing.field_order));
    }
  }

  static std::uint8_t* Line(AVFrame& frame, int plane, std::int32_t y) {
    return frame.data[plane] + std::ptrdiff_t(y) * frame.linesize[plane];
  }

  void Check(int result, const char* doing) const {
    if (result < 0) {
      throw Failure(std::string(doing) + " " + name_ + ": " + AvError(result));
    }
  }

  void Open(const std::string& path, const AVOutputFormat& muxer, const AVCodec& codec,
            const PictureTiming& timing) {
    AVFormatContext* format = nullptr;
    Check(avformat_alloc_output_context2(&format, &muxer, nullptr, nullptr), "cannot set up");
    format_.reset(format);
    format_->interrupt_callback = {InterruptOnStopSignal, this};
    // Matroska would put random segment and track IDs beside the pictures,
    // and it and QuickTime the libraries' version: the same export makes
    // the same file.
    format_->flags |= AVFMT_FLAG_BITEXACT;
    encoder_.reset(avcodec_alloc_context3(&codec));
    if (!encoder_) {
      throw std::bad_alloc();
    }
    AVCodecContext& context = *encoder_;
    const AVPixelFormat stored = info_.alpha ? AV_PIX_FMT_YUVA422P : AV_PIX_FMT_YUV422P;
    context.pix_fmt = EncoderFormat(codec, muxer, info_.alpha);
    if (info_.alpha && !HasAlpha(context.pix_fmt)) {
      std::fprintf(stderr, "kzd: note: %s; the file's alpha planes are left out\n",
                   WhyNoAlpha(codec, muxer, context.pix_fmt).c_str());
    }
    context.width = info_.width;
    context.height = info_.height;
    context.framerate = {int(timing.rate.num), int(timing.rate.den)};
    context.time_base = av_inv_q(context.framerate);
    context.sample_aspect_ratio = {int(timing.aspect.num), int(timing.aspect.den)};
    context.field_order = FieldOrderOf(timing.field_order);
    if (context.field_order != AV_FIELD_PROGRESSIVE) {
      context.flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    }
    TagColour(context, codec);
    if (codec.id == AV_CODEC_ID_PRORES) {
      context.profile = HasAlpha(context.pix_fmt) ? FF_PROFILE_PRORES_4444 : FF_PROFILE_PRORES_HQ;
    }
    if ((muxer.flags & AVFMT_GLOBALHEADER) != 0) {
      context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    // Some encoders code differently with each thread count (libx264's
    // frame threads, the MPEG encoders' one slice a thread, libaom's
    // tiles): one count for every machine keeps the output the same on
    // each. With 16, H.264 at 1080p takes about as long on 15 cores as with
    // one thread a core; fewer cores only share the threads out.
    context.thread_count = kEncoderThreads;
    AVDictionary* settings = nullptr;
    if (std::string(codec.name) == "libx264" && context.field_order == AV_FIELD_BB) {
      // libx264 takes each frame's field order only after its first frame,
      // which leaves the stream's first pictures, and what players read
      // from them, top field first.
      av_dict_set(&settings, "x264-params", "bff=1", 0);
    }
    if (std::string(codec.name) == "libx265") {
      // libx265 prints its own lines, past the libraries' log: at the level
      // kzd passes theirs on (-q, default, -v).
      av_dict_set(&settings, "x265-params", X265LogLevel(av_log_get_level()), 0);
    }
    int opened = 0;
    {
      // The encoder's threads start here; a stop signal must reach this
      // thread, which may be waiting on the output, never one of them.
      const StopSignalsBlocked on_its_threads;
      opened = avcodec_open2(&context, &codec, &settings);
    }
    av_dict_free(&settings);
    if (opened < 0) {
      throw Failure(std::string("cannot open the ") + codec.name + " encoder for " + name_ + ": " +
                    AvError(opened));
    }
    RefuseAnAspectTheEncoderDropped(timing.aspect);

    stream_ = avformat_new_stream(format_.get(), nullptr);
    if (stream_ == nullptr) {
      throw std::bad_alloc();
    }
    Check(avcodec_parameters_from_context(stream_->codecpar, &context), "cannot set up");
    stream_->time_base = context.time_base;
    stream_->avg_frame_rate = context.framerate;
    stream_->sample_aspect_ratio = context.sample_aspect_ratio;

    // RGB comes from the transform the PNG export and the read API use,
    // so that every RGB export has the same colours; the scaler only packs
    // it as the encoder takes it.
    const bool rgb = IsRgb(context.pix_fmt);
    const AVPixelFormat woven = rgb ? AV_PIX_FMT_RGBA : stored;
    planar_ = VideoFrame(woven);
    if (context.pix_fmt != woven) {
      converted_ = VideoFrame(context.pix_fmt);
    }
    if (converted_ && (rgb || !Widens(context.pix_fmt))) {
      scaler_.reset(sws_getContext(info_.width, info_.height, woven, info_.width, info_.height,
                                   context.pix_fmt, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr,
                                   nullptr));
      if (!scaler_) {
        throw Failure(std::string("cannot convert ") + av_get_pix_fmt_name(woven) + " to " +
                      av_get_pix_fmt_name(context.pix_fmt) + " for " + codec.name);
      }
      if (!rgb) {
        // Studio-range BT.601 on both sides: only the sampling changes.
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler_.get(), bt601, 0, bt601, 0, 0, 1 << 16, 1 << 16);
      }
    }

    struct stat status {};
    to_file_ = path != "-" && (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode));
    if (path != "-") {
      landing_ = std::make_unique<Draft>(path);
    }
    const std::string url = path == "-" ? "pipe:1" : "file:" + landing_->writing();
    Check(avio_open2(&format_->pb, url.c_str(), AVIO_FLAG_WRITE, &format_->interrupt_callback, nullptr),
          "cannot create");
    AVDictionary* muxing = nullptr;
    if (path == "-" && IndexedAtTheEnd(muxer)) {
      // QuickTime's index goes at the end and needs a seek back to it, which
      // a pipe does not have; fragments carry their own index instead.
      av_dict_set(&muxing, "movflags", "frag_keyframe+empty_moov", 0);
    }
    // The muxer picks its time unit as it is set up, before it writes
    // anything, where most do; the others, when they write their header.
    const int set_up = avformat_init_output(format_.get(), &muxing);
    if (set_up >= 0) {
      RefuseATimeUnitCoarserThanAFrame(muxer);
    }
    const int header = set_up < 0 ? set_up : avformat_write_header(format_.get(), &muxing);
    av_dict_free(&muxing);
    Check(header, "cannot write");
    RefuseATimeUnitCoarserThanAFrame(muxer);
  }

  // The encoders drop, with no more than a warning, an aspect that makes
  // the picture less than a pixel wide or tall, and every container would
  // then say nothing of it.
  void RefuseAnAspectTheEncoderDropped(Ratio given) const {
    const AVRational kept = encoder_->sample_aspect_ratio;
    if (kept.num != 0 && av_cmp_q(kept, {int(given.num), int(given.den)}) == 0) {
      return;
    }
    throw Failure(name_ + ": the pixel aspect ratio " + AspectText(given) + " squeezes the " +
                  std::to_string(info_.width) + "x" + std::to_string(info_.height) +
                  " picture to less than a pixel, which no video encoder keeps; give --sar");
  }

  // The finished file is read back before it takes the output's name, for
  // what the container or the codec changed without an error: pictures no
  // decoder here reads, raw pictures laid out other than written, an
  // aspect kept in the container's own terms, such as a display width in
  // whole pixels (WebM: 12:11 at 720 pixels comes back as 157:144), refused;
  // a field order or colour tags dropped, noted.
  void CheckTheFileReadBack() const {
    const VideoReadBack read = ReadBackVideo("file:" + landing_->writing(), name_);
    const std::string container = format_->oformat->name;
    const std::string codec = encoder_->codec->name;
    if (read.decoder_here && read.pixels == AV_PIX_FMT_NONE) {
      throw Failure(name_ + ": " + container + " keeps " + codec +
                    " so that its pictures do not read back; choose another codec or container");
    }
    if (encoder_->codec_id == AV_CODEC_ID_RAWVIDEO && read.pixels != encoder_->pix_fmt) {
      throw Failure(name_ + ": " + container + " reads the raw " + av_get_pix_fmt_name(encoder_->pix_fmt) +
                    " pictures back as " + av_get_pix_fmt_name(read.pixels) + "; .nut holds raw pictures");
    }
    const AVRational given = encoder_->sample_aspect_ratio;
    if (av_cmp_q(read.aspect, given) != 0) {
      throw Failure(name_ + ": " + container + " keeps the pixel aspect ratio " +
                    AspectText({std::uint64_t(given.num), std::uint64_t(given.den)}) + " only as " +
                    AspectText({std::uint64_t(read.aspect.num), std::uint64_t(read.aspect.den)}) +
                    "; .nut keeps any ratio, or give --sar");
    }
    NoteTheTagsLost(read);
  }

  // A player takes a stream that says no field order for progressive, and
  // untagged colours for whatever it guesses.
  void NoteTheTagsLost(const VideoReadBack& read) const {
    if (std::string(format_->oformat->name) == "nut") {
      return;  // told as the export began
    }
    std::vector<std::string> lost;
    const auto kept = [&lost](bool same, bool unsaid, const std::string& what, const char* given,
                              const char* read_as) {
      if (!same) {
        lost.push_back(unsaid ? std::string("no ") + what + " (" + given + " here)"
                              : "the " + what + " " + given + " only as " + read_as);
      }
    };
    const AVFieldOrder order = encoder_->field_order;
    if (order != AV_FIELD_PROGRESSIVE) {
      kept(read.field_order == order, read.field_order == AV_FIELD_UNKNOWN, "field order",
           order == AV_FIELD_TT ? "tt" : "bb",
           read.field_order == AV_FIELD_TT   ? "tt"
           : read.field_order == AV_FIELD_BB ? "bb"
                                             : "another");
    }
    // RGB read back untagged is RGB all the same, full range, to players.
    if (!IsRgb(encoder_->pix_fmt)) {
      kept(read.range == encoder_->color_range, read.range == AVCOL_RANGE_UNSPECIFIED, "range tag",
           av_color_range_name(encoder_->color_range), av_color_range_name(read.range));
      kept(SameMatrix(read.matrix, encoder_->colorspace), read.matrix == AVCOL_SPC_UNSPECIFIED, "matrix tag",
           av_color_space_name(encoder_->colorspace), av_color_space_name(read.matrix));
    }
    if (lost.empty()) {
      return;
    }
    std::string listed;
    for (std::size_t i = 0; i < lost.size(); ++i) {
      listed += (i == 0 ? "" : i + 1 == lost.size() ? " and " : ", ") + lost[i];
    }
    const bool matroska = std::string(format_->oformat->name) == "matroska";
    std::fprintf(stderr, "kzd: note: %s with %s keeps %s%s\n", format_->oformat->name, encoder_->codec->name,
                 listed.c_str(), matroska ? "" : "; .mkv keeps them");
  }

  // Each frame needs a timestamp of its own: a container that counts time
  // in units longer than a frame (Matroska and WebM in milliseconds) would
  // give several frames the same one.
  void RefuseATimeUnitCoarserThanAFrame(const AVOutputFormat& muxer) const {
    const AVRational unit = stream_->time_base;
    if (av_cmp_q(unit, encoder_->time_base) <= 0) {
      return;
    }
    const AVRational rate = encoder_->framerate;
    throw Failure(name_ + ": " + muxer.name + " keeps time in units of " + std::to_string(unit.num) + "/" +
                  std::to_string(unit.den) + " s, longer than a frame at " +
                  RateText({std::uint64_t(rate.num), std::uint64_t(rate.den)}) +
                  " fps, so frames would share a timestamp; .mov and .nut keep time in the rate's "
                  "own units (--format mov or nut), or give a lower --rate");
  }

  Frame VideoFrame(AVPixelFormat pixels) const {
    Frame frame = AllocateFrame();
    frame->format = pixels;
    frame->width = info_.width;
    frame->height = info_.height;
    frame->color_range = encoder_->color_range;
    frame->colorspace = encoder_->colorspace;
    frame->color_primaries = encoder_->color_primaries;
    frame->color_trc = encoder_->color_trc;
    frame->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    Check(av_frame_get_buffer(frame.get(), 0), "cannot allocate a frame for");
    return frame;
  }

  // Sends `picture` (nullptr: the end, given until a stop signal) and
  // writes the packets it yields.
  void Encode(const AVFrame* picture) {
    Check(avcodec_send_frame(encoder_.get(), picture), "cannot encode");
    while (picture != nullptr || StopSignal() == 0) {
      Packet packet = AllocatePacket();
      const int received = avcodec_receive_packet(encoder_.get(), packet.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
        return;
      }
      Check(received, "cannot encode");
      Hold(std::move(packet));
    }
  }

  // Packets come in coding order, which may put a frame before others
  // shown ahead of it. They are held until every frame up to the latest
  // shown is coded, so that a file ended at once after a stop signal has
  // no hole among its frames.
  void Hold(Packet packet) {
    const std::int64_t shown = packet->pts;
    held_.push_back(std::move(packet));
    if (shown == AV_NOPTS_VALUE) {
      complete_ = std::max(complete_, next_pts_);
    } else if (shown == complete_) {
      for (++complete_; !ahead_.empty() && *ahead_.begin() == complete_; ++complete_) {
        ahead_.erase(ahead_.begin());
      }
    } else if (shown > complete_) {
      ahead_.insert(shown);
    }
    if (!ahead_.empty()) {
      return;
    }
    for (Packet& ready : held_) {
      av_packet_rescale_ts(ready.get(), encoder_->time_base, stream_->time_base);
      ready->stream_index = stream_->index;
      Check(av_interleaved_write_frame(format_.get(), ready.get()), "cannot write");
    }
    held_.clear();
    written_ = complete_;
  }

  kzd::FileInfo info_;
  std::string name_;
  // Where a file is written until finished, so that a failure leaves no
  // part of it and a file it replaces intact; none for standard output.
  // It outlives format_, which is closed first.
  std::unique_ptr<Draft> landing_;
  OutputContext format_;
  AVStream* stream_ = nullptr;
  CodecContext encoder_;
  Frame planar_;     // the stored 4:2:2, woven; RGBA for an RGB encoder
  Frame converted_;  // what the encoder takes, when that is not planar_
  Scaler scaler_;
  std::int64_t next_pts_ = 0;
  std::vector<Packet> held_;      // coded, not yet written (Hold)
  std::int64_t complete_ = 0;     // frames 0 to complete_ - 1 are all coded
  std::set<std::int64_t> ahead_;  // frames coded after a gap below them
  std::int64_t written_ = 0;      // frames 0 to written_ - 1 are written
  bool to_file_ = false;          // a regular file, not a pipe or a device
};

}  // namespace

std::string LibavContainer(const std::string& format, const std::string& output) {
  const AVOutputFormat* muxer =
      format.empty() ? av_guess_format(nullptr, output.c_str(), nullptr) : FindVideoMuxer(format);
  return muxer == nullptr || muxer->video_codec == AV_CODEC_ID_NONE ? std::string() : muxer->name;
}

std::unique_ptr<ExportFormat> MakeVideoExport(const std::string& path, const std::string& container,
                                              const std::string& codec, const kzd::FileInfo& info,
                                              const PictureTiming& timing) {
  return std::make_unique<VideoExport>(path, container, codec, info, timing);
}

}  // namespace kzd_tool
