#include "exports/video_read_back.h"

#include "support/errors.h"

namespace kzd_tool {

VideoReadBack ReadBackVideo(const std::string& url, const std::string& name) {
  AVFormatContext* opened = nullptr;
  const int open = avformat_open_input(&opened, url.c_str(), nullptr, nullptr);
  if (open < 0) {
    throw Failure("cannot read back " + name + ": " + AvError(open));
  }
  const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> reading(
      opened, [](AVFormatContext* format) { avformat_close_input(&format); });
  // MPEG's transport streams and MXF keep the aspect and the tags in the
  // pictures alone, which only the stream's first frames tell.
  const int found = avformat_find_stream_info(opened, nullptr);
  if (found < 0) {
    throw Failure("cannot read back " + name + ": " + AvError(found));
  }
  VideoReadBack read;
  if (opened->nb_streams == 0) {
    return read;
  }
  AVStream& stream = *opened->streams[0];
  const AVCodecParameters& parameters = *stream.codecpar;
  const AVRational aspect = av_guess_sample_aspect_ratio(opened, &stream, nullptr);
  if (aspect.num != 0) {
    read.aspect = aspect;
  }
  read.pixels = AVPixelFormat(parameters.format);
  read.decoder_here = avcodec_find_decoder(parameters.codec_id) != nullptr;
  read.field_order = parameters.field_order;
  read.range = parameters.color_range;
  read.matrix = parameters.color_space;
  return read;
}

}  // namespace kzd_tool
