// A file the exporters write in one stream, "-" being standard output, with
// every error reported by name. A stop signal ends a write that waits on a
// stalled pipe (see stoppable_stream.h).
#ifndef KZD_TOOL_OUTPUT_FILE_H
#define KZD_TOOL_OUTPUT_FILE_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace kzd_tool {

// Where a whole output is written until it is complete: a draft in the
// folder of the file it becomes (so on its device), which is then given
// that name. The draft has no name where the file system allows
// (O_TMPFILE), so that nothing is left of it even when the process is
// killed; elsewhere it is a hidden name beside the file. It takes the
// permissions of the file it will replace, and goes unless landed.
// "-", a named pipe or a device is written in place, with no draft. A
// symlink's target is what is replaced, so that the link stays a link.
// For a writer that opens the file by name itself (the ffmpeg libraries),
// writing() names the draft.
class Draft {
 public:
  // Throws Failure.
  explicit Draft(const std::string& path);
  ~Draft();
  Draft(const Draft&) = delete;
  Draft& operator=(const Draft&) = delete;

  bool in_place() const { return fd_ < 0; }
  // What is written: the draft's descriptor, -1 in place.
  int fd() const { return fd_; }
  // A name that opens the draft (or the file itself, in place).
  const std::string& writing() const { return writing_; }
  // The draft becomes `path`, replacing what is there. Throws Failure.
  void Land();

 private:
  void Discard();

  std::string path_;       // the target, links followed
  std::string temporary_;  // the draft's hidden name; empty for a draft with none
  int fd_ = -1;
  std::string writing_;
};

class OutputFile {
 public:
  enum class Landing {
    kInPlace,  // `path` is created or truncated at once
    // Written as a Draft that Close lands, so that a failure part way (a
    // full disk) or a killed process leaves nothing under `path`.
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
  std::unique_ptr<Draft> draft_;  // with Landing::kWhole
  std::FILE* file_;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_OUTPUT_FILE_H
