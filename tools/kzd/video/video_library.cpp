#include "video/video_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "inputs/file_pattern.h"
#include "support/errors.h"
#include "support/library_path.h"

namespace kzd_tool {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool StartsAsPng(const std::string& path) {
  // Only a regular file is opened to look: opening a named pipe lets its
  // producer go on into a reader that takes bytes and closes. A pipe or a
  // device is a stream, as standard input is.
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return true;
  }
  if (!S_ISREG(status.st_mode)) {
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return true;
  }
  unsigned char start[sizeof kPngSignature] = {};
  const ssize_t got = read(fd, start, sizeof start);
  close(fd);
  return got == ssize_t(sizeof start) && std::memcmp(start, kPngSignature, sizeof start) == 0;
}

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
  return library;
}

}  // namespace

const VideoLibrary& Video() {
  static const VideoLibrary& library = Load();
  return library;
}

bool IsVideoInput(const std::vector<std::string>& inputs) {
  if (inputs.size() != 1) {
    return false;
  }
  return inputs[0] == "-" || (!FilePattern::IsPattern(inputs[0]) && !StartsAsPng(inputs[0]));
}

}  // namespace kzd_tool
