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
  enum class Landing {
    kInPlace,  // `path` is created or truncated at once
    // Written under a temporary name beside `path` (in its folder, so on
    // its device) and renamed to `path` by Close, so that a failure part
    // way (a full disk) leaves nothing under `path`; the temporary goes
    // when Close fails or is never reached. "-", a named pipe or a device
    // under `path` is written in place, never renamed over. A
    // symlink's target is what is replaced, its permissions kept.
    kWhole,
  };
  // Throws Failure.
  explicit OutputFile(const std::string& path, Landing landing = Landing::kInPlace);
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
  std::string path_;       // the name the output has once closed
  std::string temporary_;  // what it is written as until then, with Landing::kWhole; else empty
  std::FILE* file_;
};

// Landing::kWhole for a writer that opens the file by name itself (the
// ffmpeg libraries): it writes writing(), which Land renames to `path`; a
// temporary not landed goes with the object.
class WholeFileName {
 public:
  explicit WholeFileName(const std::string& path);
  ~WholeFileName();
  WholeFileName(const WholeFileName&) = delete;
  WholeFileName& operator=(const WholeFileName&) = delete;

  const std::string& writing() const { return temporary_.empty() ? path_ : temporary_; }
  // Throws Failure.
  void Land();

 private:
  std::string path_;
  std::string temporary_;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_OUTPUT_FILE_H
