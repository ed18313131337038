#include "support/output_file.h"

#include <cerrno>
#include <cstring>

#include "support/errors.h"

namespace kzd_tool {

OutputFile::OutputFile(const std::string& path)
    : name_(path == "-" ? "standard output" : path),
      file_(path == "-" ? stdout : std::fopen(path.c_str(), "wb")) {
  if (file_ == nullptr) {
    Fail("cannot create");
  }
}

OutputFile::~OutputFile() {
  if (file_ != nullptr && file_ != stdout) {
    std::fclose(file_);
  }
}

void OutputFile::Fail(const char* doing) const {
  throw Failure(std::string(doing) + " " + name_ + ": " + std::strerror(errno));
}

void OutputFile::Write(const void* data, std::size_t size) {
  if (std::fwrite(data, 1, size, file_) != size) {
    Fail("cannot write");
  }
}

void OutputFile::Close() {
  std::FILE* file = file_;
  file_ = nullptr;
  const bool flushed = std::fflush(file) == 0;
  if (file != stdout && std::fclose(file) != 0) {
    Fail("cannot close");
  }
  if (!flushed) {
    Fail("cannot write");
  }
}

}  // namespace kzd_tool
