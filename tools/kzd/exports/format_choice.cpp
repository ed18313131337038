#include "exports/format_choice.h"

#include <unistd.h>

#include <optional>

#include "support/errors.h"
#include "support/file_extension.h"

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

std::optional<ExportKind> KindOfName(const std::string& extension) {
  for (const KnownName& known : kKnownNames) {
    if (extension == known.extension) {
      return known.kind;
    }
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
  throw UsageError("--format: '" + format + "' is not y4m, uyvy or png");
}

ExportKind ForStandardOutput(const std::string& format) {
  const ExportKind kind = format.empty() ? ExportKind::kY4m : ParseFormat(format);
  if (kind == ExportKind::kPng) {
    throw UsageError("-o -: PNG frames are files of their own; standard output takes y4m or uyvy");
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
  const std::string extension = Extension(output);
  const std::optional<ExportKind> named = KindOfName(extension);
  if (format.empty()) {
    if (!named) {
      throw UsageError("-o " + output +
                       ": the format cannot be told from the name; end it in .y4m, .uyvy, .yuv or .png, "
                       "or give --format");
    }
    return *named;
  }
  const ExportKind chosen = ParseFormat(format);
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
  }
  return "";
}

}  // namespace kzd_tool
