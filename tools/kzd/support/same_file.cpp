#include "support/same_file.h"

#include <filesystem>
#include <system_error>

namespace kzd_tool {

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace kzd_tool
