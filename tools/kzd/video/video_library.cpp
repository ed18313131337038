#include "video/video_library.h"

#include <dlfcn.h>

#include "support/errors.h"
#include "support/library_path.h"

namespace kzd_tool {
namespace {

LibraryLog library_log = LibraryLog::kErrors;

const VideoLibrary& Load() {
  const std::string path = LibraryPath("kzd/video.so");
  // The module's references to kzd's own functions resolve to the
  // executable's, which exports them and comes first in every lookup;
  // nothing loaded later needs the module's symbols, so they stay local.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    throw Failure("cannot load kzd's video module (ffmpeg's libraries): " + std::string(dlerror()));
  }
  const auto entry = reinterpret_cast<VideoLibraryEntry>(dlsym(module, kVideoLibraryEntry));
  if (entry == nullptr) {
    throw Failure("the video module " + path + " lacks " + kVideoLibraryEntry);
  }
  const VideoLibrary& library = *entry();
  if (library.interface_version != kVideoLibraryInterface) {
    throw Failure("the video module " + path + " is from another build of kzd (its interface " +
                  std::to_string(library.interface_version) + ", kzd's " +
                  std::to_string(kVideoLibraryInterface) + "); install kzd and its module together");
  }
  library.route_log(library_log);
  return library;
}

}  // namespace

const VideoLibrary& Video() {
  static const VideoLibrary& library = Load();
  return library;
}

void SetLibraryLog(LibraryLog log) { library_log = log; }

}  // namespace kzd_tool
