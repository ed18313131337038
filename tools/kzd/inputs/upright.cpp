#include "inputs/upright.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "support/errors.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/display.h>
}

namespace kzd_tool {

// As ffmpeg's command line reads a matrix: its angle rounded to a whole
// degree and counted clockwise from 0 to 360, a flip told by the signs the
// matrix leaves after the turn.
Turn TurnOf(const std::int32_t* matrix) {
  if (matrix == nullptr) {
    return {};
  }
  double theta = -std::round(av_display_rotation_get(matrix));
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  if (std::fabs(theta - 90) < 1.0) {
    return matrix[3] > 0
               ? Turn{"transpose=cclock_flip", "turned a quarter anticlockwise and flipped upside down", true}
               : Turn{"transpose=clock", "turned a quarter clockwise", true};
  }
  if (std::fabs(theta - 270) < 1.0) {
    return matrix[3] < 0
               ? Turn{"transpose=clock_flip", "turned a quarter clockwise and flipped upside down", true}
               : Turn{"transpose=cclock", "turned a quarter anticlockwise", true};
  }
  if (std::fabs(theta - 180) < 1.0) {
    const bool mirrored = matrix[0] < 0;
    const bool upside_down = matrix[4] < 0;
    if (mirrored && upside_down) {
      return {"hflip,vflip", "turned half round"};
    }
    if (mirrored || upside_down) {
      return mirrored ? Turn{"hflip", "mirrored"} : Turn{"vflip", "flipped upside down"};
    }
    return {};
  }
  if (std::fabs(theta) > 1.0) {
    char filter[64];
    std::snprintf(filter, sizeof filter, "rotate=%f*PI/180", theta);
    char said[64];
    std::snprintf(said, sizeof said, "turned %.0f degrees clockwise", theta);
    return {filter, said};
  }
  if (matrix[4] < 0) {
    return {"vflip", "flipped upside down"};
  }
  return {};
}

UprightPictures::~UprightPictures() { Free(); }

void UprightPictures::Free() {
  avfilter_graph_free(&graph_);
  source_ = nullptr;
  sink_ = nullptr;
}

// The graph ffmpeg's command line makes for `-pix_fmt bgra`: the source,
// the turn, a format filter that asks for BGRA, the sink; the scaler the
// libraries put in where the formats differ is bicubic, as ffmpeg's is.
void UprightPictures::Build(const AVFrame& like, const std::string& name) {
  Free();
  graph_ = avfilter_graph_alloc();
  if (graph_ == nullptr) {
    throw std::bad_alloc();
  }
  graph_->nb_threads = 1;
  graph_->scale_sws_opts = av_strdup("flags=bicubic");
  const AVRational aspect = like.sample_aspect_ratio.num > 0 ? like.sample_aspect_ratio : AVRational{1, 1};
  char source_args[160];
  std::snprintf(source_args, sizeof source_args,
                "video_size=%dx%d:pix_fmt=%d:time_base=1/1:pixel_aspect=%d/%d", like.width, like.height,
                like.format, aspect.num, aspect.den);
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  int result =
      outputs == nullptr || inputs == nullptr || graph_->scale_sws_opts == nullptr ? AVERROR(ENOMEM) : 0;
  if (result >= 0) {
    result = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", source_args,
                                          nullptr, graph_);
  }
  if (result >= 0) {
    result = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                          graph_);
  }
  if (result >= 0) {
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    const std::string chain = filters_ + ",format=pix_fmts=bgra";
    result = avfilter_graph_parse_ptr(graph_, chain.c_str(), &inputs, &outputs, nullptr);
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (result >= 0) {
    result = avfilter_graph_config(graph_, nullptr);
  }
  if (result < 0) {
    Free();
    if (result == AVERROR(ENOMEM)) {
      throw std::bad_alloc();
    }
    throw Failure(name + ": its pictures cannot be turned upright as its display matrix says (" + filters_ +
                  "): " + AvError(result));
  }
  format_ = like.format;
}

const AVFrame& UprightPictures::Convert(const AVFrame& in, const std::string& name) {
  if (graph_ == nullptr || format_ != in.format) {
    Build(in, name);
  }
  av_frame_unref(out_.get());
  int result = av_buffersrc_add_frame_flags(source_, const_cast<AVFrame*>(&in), AV_BUFFERSRC_FLAG_KEEP_REF);
  if (result >= 0) {
    result = av_buffersink_get_frame(sink_, out_.get());
  }
  if (result == AVERROR(ENOMEM)) {
    throw std::bad_alloc();
  }
  if (result < 0) {
    throw Failure(name + ": its picture cannot be turned upright as its display matrix says (" + filters_ +
                  "): " + AvError(result));
  }
  return *out_;
}

}  // namespace kzd_tool
