#include "support/same_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/errors.h"

namespace kzd_tool {

std::string NamedFile::Name() const {
  if (!IsStandard()) {
    return path;
  }
  return standard_descriptor == STDIN_FILENO ? "standard input" : "standard output";
}

std::optional<FileIdentity> NamedFile::Identity() const {
  struct stat status {};
  const int result = IsStandard() ? fstat(standard_descriptor, &status) : stat(path.c_str(), &status);
  if (result != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return FileIdentity{status.st_dev, status.st_ino};
}

void RefuseOutputAmongInputs(const NamedFile& output, const std::vector<NamedFile>& inputs) {
  const std::optional<FileIdentity> written = output.Identity();
  if (!written) {
    return;
  }
  for (const NamedFile& input : inputs) {
    if (input.Identity() == written) {
      const std::string same = input.Name() == output.Name() ? "" : " (it is " + input.Name() + ")";
      throw UsageError("'" + output.Name() + "' is also an input" + same + "; writing it would destroy it");
    }
  }
}

}  // namespace kzd_tool
