// The formats `kzd export` writes. Each takes the woven frames one at a time.
#ifndef KZD_TOOL_EXPORT_FORMAT_H
#define KZD_TOOL_EXPORT_FORMAT_H

#include <memory>
#include <string>

#include "exports/woven_frame.h"

namespace kzd_tool {

class ExportFormat {
 public:
  virtual ~ExportFormat() = default;
  // `index` is the frame's number in the KZD file.
  virtual void Write(std::size_t index, const WovenFrame& frame) = 0;
  // Completes the output; throws Failure when it could not be written.
  virtual void Finish() {}
};

// YUV4MPEG2, planar 4:2:2, interlaced top field first; "-" is standard output.
std::unique_ptr<ExportFormat> MakeY4mExport(const std::string& path, const kzd::FileInfo& info);
// Raw UYVY frames, each line a whole number of pixel pairs.
std::unique_ptr<ExportFormat> MakeUyvyExport(const std::string& path);
// One RGBA PNG per frame, named by a printf-style pattern.
std::unique_ptr<ExportFormat> MakePngExport(const std::string& pattern);

}  // namespace kzd_tool

#endif  // KZD_TOOL_EXPORT_FORMAT_H
