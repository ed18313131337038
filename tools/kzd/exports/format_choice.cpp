#include "exports/format_choice.h"

#include <unistd.h>

#include <optional>

#include "support/errors.h"
#include "support/file_extension.h"
#include "video/video_library.h"

namespace kzd_tool {
namespace {

struct KnownName {
  const char* extension;
  ExportKind kind;
};
constexpr KnownName kKnownNames[] = {{".y4m", ExportKind::kY4m},
                                     {".uyvy", ExportKind::kUyvy},
                                     {".yuv", ExportKind::kUyvy},
                                     {".png", ExportKind::kPng}};

// The kind `output`'s name says. Only a name that none of kzd's own formats
// takes is looked up in the video module, and only when `may_load`: an
// export to y4m, uyvy or PNG never loads it, and knows video names by the
// usual extensions alone.
std::optional<ExportKind> KindOfName(const std::string& output, bool may_load) {
  const std::string extension = Extension(output);
  for (const KnownName& known : kKnownNames) {
    if (extension == known.extension) {
      return known.kind;
    }
  }
  if (may_load ? !extension.empty() && !VideoContainer("", output).empty() : IsVideoExtension(extension)) {
    return ExportKind::kVideo;
  }
  return std::nullopt;
}

ExportKind ParseFormat(const std::string& format) {
  if (format == "y4m") {
    return ExportKind::kY4m;
  }
  if (format == "uyvy") {
    return ExportKind::kUyvy;
  }
  if (format == "png") {
    return ExportKind::kPng;
  }
  if (!VideoContainer(format, "").empty()) {
    return ExportKind::kVideo;
  }
  throw UsageError("--format: '" + format +
                   "' is not y4m, uyvy, png nor a video container of the ffmpeg libraries here "
                   "(matroska, mov, mp4, nut...; ffmpeg -muxers lists them)" +
                   Video().nearest_container(format));
}

ExportKind ForStandardOutput(const std::string& format) {
  const ExportKind kind = format.empty() ? ExportKind::kY4m : ParseFormat(format);
  if (kind == ExportKind::kPng) {
    throw UsageError(
        "-o -: PNG frames are files of their own; standard output takes y4m, uyvy or a video container named "
        "by --format (matroska, nut...)");
  }
  if (isatty(STDOUT_FILENO) == 1) {
    throw UsageError(
        "-o -: standard output is a terminal, not a place for video; pipe it on, as in\n"
        "  kzd export in.kzd -o - | ffplay -");
  }
  return kind;
}

}  // namespace

ExportKind ChooseExportKind(const std::string& format, const std::string& output) {
  if (output == "-") {
    return ForStandardOutput(format);
  }
  if (format.empty()) {
    const std::optional<ExportKind> named = KindOfName(output, true);
    if (!named) {
      throw UsageError("-o " + output +
                       ": the format cannot be told from the name; end it in .y4m, .uyvy, .yuv, .png or a "
                       "video container's (.mkv, .mov, .mp4...), or give --format");
    }
    return *named;
  }
  const ExportKind chosen = ParseFormat(format);
  const std::optional<ExportKind> named = KindOfName(output, chosen == ExportKind::kVideo);
  if (named && *named == ExportKind::kVideo && chosen == ExportKind::kVideo &&
      VideoContainer("", output) != VideoContainer(format, "")) {
    throw UsageError("-o " + output + " is named as " + VideoContainer("", output) + " but --format is " +
                     format + "; drop --format or rename the output");
  }
  if (named && *named != chosen) {
    throw UsageError("-o " + output + " is named as " + KindName(*named) + " but --format is " + format +
                     "; drop --format or rename the output");
  }
  return chosen;
}

const char* KindName(ExportKind kind) {
  switch (kind) {
    case ExportKind::kY4m:
      return "y4m";
    case ExportKind::kUyvy:
      return "uyvy";
    case ExportKind::kPng:
      return "png";
    case ExportKind::kVideo:
      return "video";
  }
  return "";
}

std::string VideoContainer(const std::string& format, const std::string& output) {
  return Video().container(format, output);
}

}  // namespace kzd_tool
