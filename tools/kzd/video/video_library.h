// ffmpeg's libraries, and kzd's code on them, live in a module of their own
// (kzd/video.so in the library folder): loading them and the hundred-odd
// libraries they bring takes longer than most commands run, so only the
// commands that read or write video load it, when they first need it.
#ifndef KZD_TOOL_VIDEO_LIBRARY_H
#define KZD_TOOL_VIDEO_LIBRARY_H

#include <cstdint>
#include <memory>
#include <string>

#include "exports/export_format.h"
#include "inputs/frame_source.h"

namespace kzd_tool {

// The table's layout and what its functions take; raised with every change
// to either, so that a module of another build is refused, not called.
inline constexpr std::uint64_t kVideoLibraryInterface = 3;

// How much of the ffmpeg libraries' own log kzd passes on to standard
// error: none (-q), their errors (the default), or their warnings and
// notes too (-v).
enum class LibraryLog { kNone, kErrors, kAll };

// What the module offers; see VideoSource::Open, MakeVideoExport and
// VideoContainer for what each does.
struct VideoLibrary {
  std::uint64_t interface_version;  // first, where any build's table has it: kVideoLibraryInterface
  std::unique_ptr<FrameSource> (*open_source)(const std::string& path);
  std::unique_ptr<ExportFormat> (*make_export)(const std::string& path, const std::string& container,
                                               const std::string& codec, const kzd::FileInfo& info,
                                               const PictureTiming& timing);
  std::string (*container)(const std::string& format, const std::string& output);
  // "; did you mean X?" for the container closest to `format`, or "".
  std::string (*nearest_container)(const std::string& format);
  // Routes the libraries' log lines through kzd's standard error, as `log` says.
  void (*route_log)(LibraryLog log);
};

// The module's one entry point, by this name.
inline constexpr const char* kVideoLibraryEntry = "KzdVideoLibrary";
using VideoLibraryEntry = const VideoLibrary* (*)();

// The module, loaded the first time; throws Failure when it cannot be.
const VideoLibrary& Video();

// What the module, once loaded, passes on of the libraries' log; set by
// the command line before any command runs.
void SetLibraryLog(LibraryLog log);

}  // namespace kzd_tool

#endif  // KZD_TOOL_VIDEO_LIBRARY_H
