// The video module's entry point: kzd finds the rest through it.
#include "exports/format_choice.h"
#include "inputs/video_source.h"
#include "support/libav.h"
#include "support/library_log.h"
#include "video/video_library.h"

namespace kzd_tool {
namespace {

std::unique_ptr<FrameSource> OpenVideoSource(const std::string& path) { return VideoSource::Open(path); }

void RouteLog(LibraryLog log) {
  static constexpr int kLevels[] = {AV_LOG_QUIET, AV_LOG_ERROR, AV_LOG_INFO};
  RouteLibraryLog(kLevels[static_cast<int>(log)]);
}

}  // namespace
}  // namespace kzd_tool

extern "C" __attribute__((visibility("default"))) const kzd_tool::VideoLibrary* KzdVideoLibrary() {
  static const kzd_tool::VideoLibrary library = {kzd_tool::kVideoLibraryInterface, kzd_tool::OpenVideoSource,
                                                 kzd_tool::MakeVideoExport,        kzd_tool::LibavContainer,
                                                 kzd_tool::NearestMuxer,           kzd_tool::RouteLog};
  return &library;
}
