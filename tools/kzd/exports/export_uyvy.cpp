// Raw packed UYVY frames, for ffmpeg's rawvideo uyvy422 input.
#include "exports/export_format.h"
#include "exports/woven_frame.h"
#include "support/output_file.h"

namespace kzd_tool {
namespace {

class UyvyExport : public ExportFormat {
 public:
  UyvyExport(const std::string& path, const kzd::FileInfo& info) : info_(info), out_(path) {}

  void Write(std::size_t /*index*/, kzd::Planes& planes) override {
    const WovenFrame frame(info_, planes);
    const std::size_t line_bytes = 2 * std::size_t(frame.width());
    // An odd width's filler pixel has a Cb and a Y; its Cr and the missing
    // pixel complete the pair, as uyvy422 lines hold whole pairs.
    static constexpr std::uint8_t kPairEnd[2] = {kzd::kNeutralChroma, kzd::kBlackLuma};
    for (std::int32_t y = 0; y < frame.height(); ++y) {
      out_.Write(frame.VideoLine(y), line_bytes);
      if (frame.width() % 2 != 0) {
        out_.Write(kPairEnd, sizeof kPairEnd);
      }
    }
  }

  void Finish() override { out_.Close(); }

 private:
  kzd::FileInfo info_;
  OutputFile out_;
};

}  // namespace

std::unique_ptr<ExportFormat> MakeUyvyExport(const std::string& path, const kzd::FileInfo& info) {
  return std::make_unique<UyvyExport>(path, info);
}

}  // namespace kzd_tool
