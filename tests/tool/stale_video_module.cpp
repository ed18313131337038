// kzd's video module as another build of kzd made it: a table of another
// interface, whose functions kzd must never call.
#include "video/video_library.h"

extern "C" __attribute__((visibility("default"))) const kzd_tool::VideoLibrary* KzdVideoLibrary() {
  static const kzd_tool::VideoLibrary library = {
      kzd_tool::kVideoLibraryInterface + 1, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &library;
}
