// One RGBA PNG per frame, the colours by the inverse BT.601 transform.
#include <vector>

#include "exports/export_format.h"
#include "inputs/file_pattern.h"
#include "exports/inverse_colour.h"
#include "support/png_codec.h"

namespace kzd_tool {
namespace {

class PngExport : public ExportFormat {
 public:
  explicit PngExport(const std::string& pattern) : pattern_(pattern) {}

  void Write(std::size_t index, const WovenFrame& frame) override {
    const std::size_t line_bytes = 4 * std::size_t(frame.width());
    rgba_.resize(line_bytes * std::size_t(frame.height()));
    for (std::int32_t y = 0; y < frame.height(); ++y) {
      UyvyLineToRgba(frame.VideoLine(y), frame.has_alpha() ? frame.AlphaLine(y) : nullptr, frame.width(),
                     rgba_.data() + std::size_t(y) * line_bytes);
    }
    WritePng(pattern_.Name(static_cast<long long>(index)), std::uint32_t(frame.width()),
             std::uint32_t(frame.height()), PngColour::kRgba, 8, rgba_.data(), rgba_.size());
  }

 private:
  FilePattern pattern_;
  std::vector<std::uint8_t> rgba_;
};

}  // namespace

std::unique_ptr<ExportFormat> MakePngExport(const std::string& pattern) {
  return std::make_unique<PngExport>(pattern);
}

}  // namespace kzd_tool
