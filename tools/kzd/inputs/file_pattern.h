// printf-style numbered file names such as frame_%04d.png, for PNG input and
// PNG export.
#ifndef KZD_TOOL_FILE_PATTERN_H
#define KZD_TOOL_FILE_PATTERN_H

#include <optional>
#include <string>

namespace kzd_tool {

class FilePattern {
 public:
  // Throws UsageError unless `text` holds exactly one integer conversion
  // (%d, %i or %u, with optional flags, width and precision) and no other '%'.
  explicit FilePattern(const std::string& text);

  // Whether `text` is meant as a pattern rather than a plain name.
  static bool IsPattern(const std::string& text);

  std::string Name(long long number) const;
  // The number `name` was made from, when Name() of some number gives it.
  std::optional<long long> NumberOf(const std::string& name) const;
  // The folder part of the pattern, "" when it has none; the conversion is
  // in the file's name when the pattern's folder holds no number.
  std::string Folder() const;
  bool NumberInFileName() const;

 private:
  std::string prefix_;
  std::string conversion_;  // a printf conversion for one long long
  std::string suffix_;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_FILE_PATTERN_H
