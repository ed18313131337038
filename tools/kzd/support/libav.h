// Owning pointers for the ffmpeg libraries' objects, and their error codes
// as text, so that every path out of a decoder or an encoder frees them.
#ifndef KZD_TOOL_LIBAV_H
#define KZD_TOOL_LIBAV_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace kzd_tool {

struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Scaler = std::unique_ptr<SwsContext, ScalerFree>;

// The library's reason for error code `code`.
inline std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// av_frame_alloc and av_packet_alloc, throwing std::bad_alloc.
Frame AllocateFrame();
Packet AllocatePacket();

// The video encoder `name` stands for, as ffmpeg's -c:v takes it: an
// encoder's own name (libx264), else a codec's (h264, hevc), whose
// preferred encoder is taken; null when it is neither.
const AVCodec* FindVideoEncoder(const std::string& name);
// The muxer `name` stands for, as ffmpeg's -f takes it (matroska), or as
// the extension it writes (mkv); null when it is neither or holds no video.
const AVOutputFormat* FindVideoMuxer(const std::string& name);
// "; did you mean X?" for the video encoder, codec or muxer closest to
// `typed`, or "" when none is close.
std::string NearestEncoder(const std::string& typed);
std::string NearestMuxer(const std::string& typed);

}  // namespace kzd_tool

#endif  // KZD_TOOL_LIBAV_H
