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
  // Global, so that the module's references to kzd's own functions and
  // types resolve to the executable's, never to copies of their own.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (module == nullptr) {
    throw Failure("cannot load kzd's video module (ffmpeg's libraries): " + std::string(dlerror()));
  }
  const auto entry = reinterpret_cast<VideoLibraryEntry>(dlsym(module, kVideoLibraryEntry));
  if (entry == nullptr) {
    throw Failure("the video module " + path + " lacks " + kVideoLibraryEntry);
  }
  return *entry();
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
