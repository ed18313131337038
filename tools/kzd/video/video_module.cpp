// The video module's entry point: kzd finds the rest through it.
#include "exports/format_choice.h"
#include "inputs/video_source.h"
#include "video/video_library.h"

namespace kzd_tool {
namespace {

std::unique_ptr<FrameSource> OpenVideoSource(const std::string& path) { return VideoSource::Open(path); }

}  // namespace
}  // namespace kzd_tool

extern "C" __attribute__((visibility("default"))) const kzd_tool::VideoLibrary* KzdVideoLibrary() {
  static const kzd_tool::VideoLibrary library = {kzd_tool::kVideoLibraryInterface, kzd_tool::OpenVideoSource,
                                                 kzd_tool::MakeVideoExport, kzd_tool::LibavContainer};
  return &library;
}
