// The three subcommands, each with the options its command line fills in.
// They throw Failure or UsageError and return the exit status on success.
#ifndef KZD_TOOL_COMMANDS_H
#define KZD_TOOL_COMMANDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/memory_limits.h"
#include "support/overwrite_policy.h"

namespace kzd_tool {

struct WriteOptions {
  std::string output;
  std::vector<std::string> png_inputs;  // PNG files, or one printf-style pattern
  std::string pattern;                  // a generated pattern; the default input
  std::string size = "1920x1080";       // of the generated pattern
  long long frames = 50;                // of the generated pattern
  std::vector<std::string> raw;         // WxH and a file, or "-" for standard input
  std::string plugin;                   // empty: the plug-in installed beside the tool
  int depth = 32;
  bool quiet = false;
  OverwriteChoice overwrite;
  std::uint64_t max_frame_bytes = kDefaultMaxFrameBytes;
  std::uint64_t max_png_pixels = kDefaultMaxPngPixels;
};
int RunWrite(const WriteOptions& options);

struct InfoOptions {
  std::string file;
  bool json = false;
  std::uint64_t max_frame_bytes = kDefaultMaxFrameBytes;
};
int RunInfo(const InfoOptions& options);

struct ExportOptions {
  std::string file;
  std::string output;
  std::string format = "y4m";
  std::string frames;  // "A-B" or "N"; empty for all
  OverwriteChoice overwrite;
  std::uint64_t max_frame_bytes = kDefaultMaxFrameBytes;
  bool skip_damaged = false;     // leave damaged frames out instead of stopping
  bool repeat_previous = false;  // put the last good frame in a damaged one's place
};
int RunExport(const ExportOptions& options);

// Copies every frame that verifies, tags kept, into a new closed file.
struct RepairOptions {
  std::string file;
  std::string output;
  OverwriteChoice overwrite;
  std::uint64_t max_frame_bytes = kDefaultMaxFrameBytes;
};
int RunRepair(const RepairOptions& options);

}  // namespace kzd_tool

#endif  // KZD_TOOL_COMMANDS_H
