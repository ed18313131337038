// Telling whether an output would overwrite an input, before it is opened:
// files are compared by device and inode, so links, other spellings of a
// path and redirected standard streams are all seen for what they are.
#ifndef KZD_TOOL_SAME_FILE_H
#define KZD_TOOL_SAME_FILE_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kzd_tool {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// A file a command reads or writes: a path, or "-" for the standard stream
// `standard_descriptor` (-1 where "-" is an ordinary name).
struct NamedFile {
  std::string path;
  int standard_descriptor = -1;

  bool IsStandard() const { return path == "-" && standard_descriptor >= 0; }
  // "standard input", "standard output" or the path.
  std::string Name() const;
  // The regular file behind it, or nullopt when there is none (yet), or it
  // is a pipe, a terminal or a device, which writing destroys nothing in.
  std::optional<FileIdentity> Identity() const;
};

// Throws UsageError when `output` is the same file as one of `inputs`:
// writing it would destroy an input before it is read.
void RefuseOutputAmongInputs(const NamedFile& output, const std::vector<NamedFile>& inputs);

}  // namespace kzd_tool

#endif  // KZD_TOOL_SAME_FILE_H
