#include "support/libav.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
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

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& known) {
  const std::string match = ClosestMatch(typed, known);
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

namespace {

std::atomic<int> log_level{AV_LOG_WARNING};

// Called from any of the libraries' threads. A line may come in pieces;
// the libraries keep what began it, and this prints only whole lines.
void LogLine(void* context, int level, const char* format, va_list arguments) {
  if (level > log_level.load(std::memory_order_relaxed)) {
    return;
  }
  thread_local int print_prefix = 1;
  thread_local std::string pending;
  char line[1024];
  av_log_format_line2(context, level, format, arguments, line, sizeof line, &print_prefix);
  pending += line;
  if (!pending.empty() && pending.back() == '\n') {
    std::fprintf(stderr, "kzd: %s", pending.c_str());
    pending.clear();
  }
}

}  // namespace

void RouteLibraryLog(int level) {
  log_level.store(level, std::memory_order_relaxed);
  av_log_set_level(level);
  av_log_set_callback(LogLine);
  // SVT-AV1 prints its own lines, past the libraries' log, at the level its
  // environment asks for and its notes when that says nothing: the same
  // level, unless the user has set one. Before any thread of the libraries
  // can read the environment.
  setenv("SVT_LOG", level >= AV_LOG_INFO ? "3" : (level >= AV_LOG_ERROR ? "1" : "0"), 0);
}

}  // namespace kzd_tool
