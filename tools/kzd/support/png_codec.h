// PNG files through libspng: decoding any PNG to 8-bit RGBA for `kzd write`,
// and encoding for `kzd export --format png`.
#ifndef KZD_TOOL_PNG_CODEC_H
#define KZD_TOOL_PNG_CODEC_H

#include <spng.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kzd_tool {

// The file does not start with PNG's signature: it is some other kind of file.
class NotPngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PngReader {
 public:
  // Opens `path` and reads its header, so that the size is known before a
  // large image is decoded. Throws Failure naming the file, NotPngError
  // when it is not a PNG at all.
  explicit PngReader(const std::string& path);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Decodes any colour type and bit depth to 8-bit RGBA, top-down lines of
  // 4 x width bytes; transparency from a tRNS chunk becomes alpha, and images
  // without alpha get 255.
  void DecodeRgba(std::vector<std::uint8_t>& rgba);

 private:
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  struct FreeContext {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
  };

  std::string path_;
  std::unique_ptr<std::FILE, CloseFile> file_;
  std::unique_ptr<spng_ctx, FreeContext> context_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// The PNG colour types without a palette, as PNG numbers them.
enum class PngColour : std::uint8_t { kGrey = 0, kRgb = 2, kGreyAlpha = 4, kRgba = 6 };

// zlib's own default compromise between size and speed.
inline constexpr int kDefaultPngLevel = -1;

// A PNG of the given colour type and bit depth from `pixels`: top-down
// lines in PNG sample order, 16-bit samples big-endian, compressed at zlib's
// `level` (0 to 9, or kDefaultPngLevel). Throws Failure. Safe to call from
// several threads at once.
std::vector<std::uint8_t> EncodePng(std::uint32_t width, std::uint32_t height, PngColour colour,
                                    std::uint8_t bit_depth, const std::uint8_t* pixels, std::size_t size,
                                    int level);

// Writes such a PNG at zlib's default level to `path`. Throws Failure.
void WritePng(const std::string& path, std::uint32_t width, std::uint32_t height, PngColour colour,
              std::uint8_t bit_depth, const std::uint8_t* pixels, std::size_t size);

}  // namespace kzd_tool

#endif  // KZD_TOOL_PNG_CODEC_H
