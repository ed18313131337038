#include "file_pattern.h"

#include <cstdio>
#include <regex>
#include <vector>

#include "errors.h"

namespace kzd_tool {

FilePattern::FilePattern(const std::string& text) {
  // Flags, a width and a precision of at most three digits, no length modifier:
  // the conversion is then safe to hand to snprintf with one long long.
  static const std::regex kConversion("%([-+ 0#]*[0-9]{0,3}(?:\\.[0-9]{0,3})?)([diu])");
  std::smatch match;
  if (!std::regex_search(text, match, kConversion)) {
    throw UsageError("'" + text + "' needs one integer conversion such as %04d");
  }
  prefix_ = match.prefix();
  suffix_ = match.suffix();
  if (prefix_.find('%') != std::string::npos || suffix_.find('%') != std::string::npos) {
    throw UsageError("'" + text + "' may hold only one %, in its integer conversion such as %04d");
  }
  conversion_ = "%" + match[1].str() + "ll" + match[2].str();
}

bool FilePattern::IsPattern(const std::string& text) { return text.find('%') != std::string::npos; }

std::string FilePattern::Name(long long number) const {
  const int size = std::snprintf(nullptr, 0, conversion_.c_str(), number);
  std::vector<char> digits(std::size_t(size) + 1);
  std::snprintf(digits.data(), digits.size(), conversion_.c_str(), number);
  return prefix_ + digits.data() + suffix_;
}

}  // namespace kzd_tool
