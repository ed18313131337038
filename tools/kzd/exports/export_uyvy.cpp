// Raw packed UYVY frames, for ffmpeg's rawvideo uyvy422 input.
#include <vector>

#include "exports/export_format.h"
#include "kzd_woven_lines.h"
#include "support/output_file.h"

namespace kzd_tool {
namespace {

class UyvyExport : public ExportFormat {
 public:
  UyvyExport(const std::string& path, const kzd::FileInfo& info)
      : info_(info),
        out_(path, OutputFile::Landing::kWhole),
        line_(kzd::UyvyLineBytes(std::size_t(info.width))) {}

  void Write(std::size_t /*index*/, kzd::Planes& planes) override {
    for (std::size_t y = 0; y < std::size_t(info_.height); ++y) {
      kzd::WovenUyvyLine(planes, std::size_t(info_.width), y, line_.data());
      out_.Write(line_.data(), line_.size());
    }
  }

  std::size_t Finish() override {
    out_.Close();
    return 0;
  }

 private:
  kzd::FileInfo info_;
  OutputFile out_;
  std::vector<std::uint8_t> line_;
};

}  // namespace

std::unique_ptr<ExportFormat> MakeUyvyExport(const std::string& path, const kzd::FileInfo& info) {
  return std::make_unique<UyvyExport>(path, info);
}

}  // namespace kzd_tool
