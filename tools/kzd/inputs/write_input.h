// What `kzd write` reads, decided once from its command line: the test
// pattern, PNG files, raw BGRA or UYVY frames, or one video. Every later
// step (the output checks, the source, the messages) asks this, never the
// options again.
#ifndef KZD_TOOL_WRITE_INPUT_H
#define KZD_TOOL_WRITE_INPUT_H

#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "inputs/frame_source.h"

namespace kzd_tool {

enum class InputKind { kPattern, kPng, kRawBgra, kRawUyvy, kVideo };

struct WriteInput {
  InputKind kind = InputKind::kPattern;
  std::string path;                    // the raw or video input; "-" for standard input
  std::vector<std::string> png_files;  // kPng: the files, a pattern expanded
  FrameSize size;                      // kPattern, kRawBgra and kRawUyvy
  long long pattern_frames = 0;        // kPattern
};

// Throws UsageError for a command line that names no input, names one of
// the wrong kind (standard input or a video file among PNG files), or a
// size that cannot be written; Failure for a PNG pattern no file matches.
WriteInput ChooseInput(const WriteOptions& options);

// The input's name in messages: "standard input", a file's name, or what
// the pattern or PNG files are.
std::string InputName(const WriteInput& input);

// The source of `input`'s frames; loads the video module for video only.
std::unique_ptr<FrameSource> OpenInput(const WriteInput& input, const WriteOptions& options);

}  // namespace kzd_tool

#endif  // KZD_TOOL_WRITE_INPUT_H
