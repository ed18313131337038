#include "support/libav.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sstream>
#include <utility>
#include <vector>

#include "cli/suggest.h"

namespace kzd_tool {

Frame AllocateFrame() {
  Frame frame(av_frame_alloc());
  if (!frame) {
    throw std::bad_alloc();
  }
  return frame;
}

Packet AllocatePacket() {
  Packet packet(av_packet_alloc());
  if (!packet) {
    throw std::bad_alloc();
  }
  return packet;
}

const AVCodec* FindVideoEncoder(const std::string& name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  if (codec == nullptr) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(name.c_str());
    codec = descriptor == nullptr ? nullptr : avcodec_find_encoder(descriptor->id);
  }
  return codec != nullptr && codec->type == AVMEDIA_TYPE_VIDEO ? codec : nullptr;
}

const AVOutputFormat* FindVideoMuxer(const std::string& name) {
  const AVOutputFormat* muxer = av_guess_format(name.c_str(), nullptr, nullptr);
  if (muxer == nullptr && !name.empty() && name.find_first_of("./") == std::string::npos) {
    // An extension names a container, never the image muxer, which would
    // take bmp or jpg for a sequence of still files.
    muxer = av_guess_format(nullptr, ("x." + name).c_str(), nullptr);
    muxer = muxer != nullptr && (muxer->flags & AVFMT_NOFILE) == 0 ? muxer : nullptr;
  }
  return muxer != nullptr && muxer->video_codec != AV_CODEC_ID_NONE ? muxer : nullptr;
}

namespace {

// Everyday names the libraries do not take, and theirs for the same.
constexpr std::pair<const char*, const char*> kEverydayNames[] = {
    {"h265", "hevc"}, {"x265", "libx265"},  {"x264", "libx264"},
    {"avc", "h264"},  {"quicktime", "mov"}, {"qt", "mov"},
};

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& known) {
  std::string match;
  for (const auto& [everyday, theirs] : kEverydayNames) {
    if (typed == everyday && std::find(known.begin(), known.end(), theirs) != known.end()) {
      match = theirs;
    }
  }
  if (match.empty()) {
    match = ClosestMatch(typed, known);
  }
  return match.empty() ? "" : "; did you mean " + match + "?";
}

}  // namespace

std::string NearestEncoder(const std::string& typed) {
  std::vector<std::string> names;
  void* at = nullptr;
  while (const AVCodec* codec = av_codec_iterate(&at)) {
    if (av_codec_is_encoder(codec) != 0 && codec->type == AVMEDIA_TYPE_VIDEO) {
      names.emplace_back(codec->name);
      names.emplace_back(avcodec_get_name(codec->id));
    }
  }
  return DidYouMean(typed, names);
}

std::string NearestMuxer(const std::string& typed) {
  std::vector<std::string> names;
  void* at = nullptr;
  while (const AVOutputFormat* muxer = av_muxer_iterate(&at)) {
    if (muxer->video_codec == AV_CODEC_ID_NONE) {
      continue;
    }
    names.emplace_back(muxer->name);
    std::istringstream extensions(muxer->extensions != nullptr ? muxer->extensions : "");
    for (std::string extension; std::getline(extensions, extension, ',');) {
      names.push_back(extension);
    }
  }
  return DidYouMean(typed, names);
}

}  // namespace kzd_tool
