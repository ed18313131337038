// A file the exporters write in one stream, "-" being standard output, with
// every error reported by name. A stop signal ends a write that waits on a
// stalled pipe (see stoppable_stream.h).
#ifndef KZD_TOOL_OUTPUT_FILE_H
#define KZD_TOOL_OUTPUT_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace kzd_tool {

class OutputFile {
 public:
  // Creates `path` or truncates it; throws Failure.
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, std::size_t size);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  // Flushes and closes, throwing Failure when any write failed.
  void Close();

 private:
  [[noreturn]] void Fail(const char* doing) const;

  std::string name_;
  std::FILE* file_;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_OUTPUT_FILE_H
