// A finished video file as the ffmpeg libraries read it back: what a
// player will make of it, which the container or the codec may have
// changed or dropped from what the export gave.
#ifndef KZD_TOOL_VIDEO_READ_BACK_H
#define KZD_TOOL_VIDEO_READ_BACK_H

#include <string>

#include "support/libav.h"

namespace kzd_tool {

struct VideoReadBack {
  // As players take it: the container's, else the bitstream's; 1:1 where
  // neither says one.
  AVRational aspect{1, 1};
  // AV_PIX_FMT_NONE where a decoder here cannot read the pictures.
  AVPixelFormat pixels = AV_PIX_FMT_NONE;
  bool decoder_here = false;
  AVFieldOrder field_order = AV_FIELD_UNKNOWN;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
};

// The first stream of the file at `url` ("file:..."), with its streams'
// parameters looked for in the pictures too, where the container keeps
// them only there. Throws Failure naming `name`.
VideoReadBack ReadBackVideo(const std::string& url, const std::string& name);

}  // namespace kzd_tool

#endif  // KZD_TOOL_VIDEO_READ_BACK_H
