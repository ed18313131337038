// YUV4MPEG2 as ffmpeg and mpv read it: C422 is planar 4:2:2; F the frame
// rate, A the pixel aspect ratio, I the field order (t: the even field, the
// picture's top line, first); XCOLORRANGE=LIMITED marks studio range, which
// is what the plug-in stores, so that players do not stretch it again.
#include <vector>

#include "exports/export_format.h"
#include "exports/woven_frame.h"
#include "support/output_file.h"

namespace kzd_tool {
namespace {

class Y4mExport : public ExportFormat {
 public:
  Y4mExport(const std::string& path, const kzd::FileInfo& info, const PictureTiming& timing)
      : info_(info), out_(path, OutputFile::Landing::kWhole) {
    static constexpr char kFieldOrder[] = {'t', 'b', 'p'};
    out_.Write("YUV4MPEG2 W" + std::to_string(info.width) + " H" + std::to_string(info.height) + " F" +
               std::to_string(timing.rate.num) + ":" + std::to_string(timing.rate.den) + " I" +
               kFieldOrder[static_cast<int>(timing.field_order)] + " A" + std::to_string(timing.aspect.num) +
               ":" + std::to_string(timing.aspect.den) + " C422 XCOLORRANGE=LIMITED\n");
  }

  void Write(std::size_t /*index*/, kzd::Planes& planes) override {
    const WovenFrame frame(info_, planes);
    const std::size_t width = std::size_t(frame.width());
    const std::size_t chroma_width = (width + 1) / 2;
    luma_.resize(width * std::size_t(frame.height()));
    cb_.resize(chroma_width * std::size_t(frame.height()));
    cr_.resize(cb_.size());
    for (std::int32_t y = 0; y < frame.height(); ++y) {
      frame.SplitVideoLine(y, luma_.data() + std::size_t(y) * width,
                           cb_.data() + std::size_t(y) * chroma_width,
                           cr_.data() + std::size_t(y) * chroma_width);
    }
    out_.Write("FRAME\n");
    out_.Write(luma_.data(), luma_.size());
    out_.Write(cb_.data(), cb_.size());
    out_.Write(cr_.data(), cr_.size());
  }

  std::size_t Finish() override {
    out_.Close();
    return 0;
  }

 private:
  kzd::FileInfo info_;
  OutputFile out_;
  std::vector<std::uint8_t> luma_;
  std::vector<std::uint8_t> cb_;
  std::vector<std::uint8_t> cr_;
};

}  // namespace

std::unique_ptr<ExportFormat> MakeY4mExport(const std::string& path, const kzd::FileInfo& info,
                                            const PictureTiming& timing) {
  return std::make_unique<Y4mExport>(path, info, timing);
}

}  // namespace kzd_tool
