#include "support/library_path.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/errors.h"

namespace kzd_tool {

std::string LibraryPath(const std::string& file) {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) {
    throw Failure("cannot find " + file + ": /proc/self/exe: " + std::strerror(errno));
  }
  const std::string exe(buffer.data(), std::size_t(length));
  const std::string bin = exe.substr(0, exe.rfind('/'));
  const std::string installed = bin + "/" KZD_LIBDIR_FROM_BINDIR "/" + file;
  return access(installed.c_str(), F_OK) == 0 ? installed : bin + "/../lib/" + file;
}

}  // namespace kzd_tool
