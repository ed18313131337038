// Which format `kzd export` writes: the output's name says it, as file
// names do for every other video tool; --format says it when the name
// cannot, and must not contradict a name that can.
#ifndef KZD_TOOL_FORMAT_CHOICE_H
#define KZD_TOOL_FORMAT_CHOICE_H

#include <string>

namespace kzd_tool {

enum class ExportKind { kY4m, kUyvy, kPng, kVideo };

// `format` is --format ("" when not given), `output` the -o name ("-" for
// standard output, which takes y4m unless told otherwise and is refused when
// it is a terminal). Throws UsageError with what to do instead.
ExportKind ChooseExportKind(const std::string& format, const std::string& output);

const char* KindName(ExportKind kind);

// The ffmpeg libraries' name for the video container that `format` names
// (--format: matroska, mov, nut...) or, when it is empty, that `output`'s
// name ends like (.mkv, .mov, .mp4...); "" when they write no such video.
// Loads the video module.
std::string VideoContainer(const std::string& format, const std::string& output);

}  // namespace kzd_tool

#endif  // KZD_TOOL_FORMAT_CHOICE_H
