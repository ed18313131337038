#include "inputs/file_pattern.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "support/digits.h"
#include "support/errors.h"

namespace kzd_tool {

FilePattern::FilePattern(const std::string& text) {
  const std::size_t percent = text.find('%');
  if (percent != std::string::npos && text.find('%', percent + 1) != std::string::npos) {
    throw UsageError("'" + text + "' may hold only one %, in its integer conversion such as %04d");
  }
  // Flags, a width and a precision of at most three digits, no length
  // modifier: the conversion is then safe to hand to snprintf with one long long.
  std::size_t end = percent == std::string::npos ? text.size() : percent + 1;
  const auto skip = [&text, &end](const char* allowed, std::size_t most) {
    for (std::size_t n = 0;
         n < most && end < text.size() && std::string_view(allowed).find(text[end]) != std::string_view::npos;
         ++n) {
      ++end;
    }
  };
  skip("-+ 0", text.size());
  skip("0123456789", 3);
  if (end < text.size() && text[end] == '.') {
    ++end;
    skip("0123456789", 3);
  }
  if (end >= text.size() || std::string_view("diu").find(text[end]) == std::string_view::npos) {
    throw UsageError("'" + text + "' needs one integer conversion such as %04d");
  }
  prefix_ = text.substr(0, percent);
  conversion_ = text.substr(percent, end - percent) + "ll" + text[end];
  suffix_ = text.substr(end + 1);
}

bool FilePattern::IsPattern(const std::string& text) { return text.find('%') != std::string::npos; }

std::string FilePattern::Name(long long number) const {
  const int size = std::snprintf(nullptr, 0, conversion_.c_str(), number);
  std::vector<char> digits(std::size_t(size) + 1);
  std::snprintf(digits.data(), digits.size(), conversion_.c_str(), number);
  return prefix_ + digits.data() + suffix_;
}

std::optional<long long> FilePattern::NumberOf(const std::string& name) const {
  if (name.size() <= prefix_.size() + suffix_.size() || name.compare(0, prefix_.size(), prefix_) != 0 ||
      name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0) {
    return std::nullopt;
  }
  const auto number = Digits(
      std::string_view(name).substr(prefix_.size(), name.size() - prefix_.size() - suffix_.size()), 18);
  if (!number || Name(static_cast<long long>(*number)) != name) {
    return std::nullopt;
  }
  return static_cast<long long>(*number);
}

std::string FilePattern::Folder() const {
  const std::size_t slash = prefix_.rfind('/');
  return slash == std::string::npos ? "" : prefix_.substr(0, slash + 1);
}

bool FilePattern::NumberInFileName() const { return suffix_.find('/') == std::string::npos; }

}  // namespace kzd_tool
