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
  std::vector<std::string> inputs;  // PNG files, one printf-style pattern, or one video ("-": a stream)
  std::string pattern;              // a generated pattern; the default input
  std::string size;                 // of the generated pattern; "" for 1920x1080 when --pattern asks for it
  long long frames = -1;            // at most this many from any input; -1: all (the pattern: 50)
  std::vector<std::string> raw;     // WxH and a file, or "-" for standard input
  std::string pix_fmt = "bgra";     // of the raw frames: bgra or uyvy422, as ffmpeg names them
  std::string plugin;               // empty: the plug-in installed beside the tool
  std::string rate;                 // stored in the file when given; empty: nothing stored
  std::string sar;                  // likewise
  std::string field_order;          // likewise
  int depth = 32;
  bool allow_gaps = false;  // a numbered PNG sequence ends at a gap instead of failing
  bool quiet = false;
  bool verbose = false;  // the ffmpeg libraries' warnings and notes too
  OverwriteChoice overwrite;
  std::uint64_t max_frame_bytes = kDefaultMaxFrameBytes;
  std::uint64_t max_png_pixels = kDefaultMaxPngPixels;
};
int RunWrite(const WriteOptions& options);

struct InfoOptions {
  std::string file;
  bool list_frames = false;  // every frame, not only the summary
  bool json = false;         // always lists every frame
  std::uint64_t max_frame_bytes = kDefaultMaxFrameBytes;
};
int RunInfo(const InfoOptions& options);

// zlib's level for PNG frames unless --png-level says: much faster than 6,
// a little larger.
constexpr int kDefaultPngLevel = 3;

struct ExportOptions {
  std::string file;
  std::string output;
  std::string format;           // y4m, uyvy, png or a video container; empty: from the output's name
  std::string codec;            // a video container's encoder; empty: the container's usual one
  std::string range;            // "A-B", "A-" or "N"; empty for all
  long long frames = -1;        // at most this many from the range's first on; -1: all
  long long start_number = -1;  // the first PNG file's number; -1: each numbered by its frame
  std::string rate;             // y4m and video only; empty: what the file stores, else from the frame size
  std::string sar;              // y4m and video only; likewise
  std::string field_order;      // y4m and video only; likewise, else tt
  // zlib's level for PNG frames; -1, not given: kDefaultPngLevel.
  int png_level = -1;
  bool quiet = false;
  bool verbose = false;  // the ffmpeg libraries' warnings and notes too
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
  bool quiet = false;  // no summary; what was left out still goes to standard error
  OverwriteChoice overwrite;
  std::uint64_t max_frame_bytes = kDefaultMaxFrameBytes;
};
int RunRepair(const RepairOptions& options);

}  // namespace kzd_tool

#endif  // KZD_TOOL_COMMANDS_H
