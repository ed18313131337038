#include "support/png_codec.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/errors.h"
#include "support/output_file.h"

namespace kzd_tool {
namespace {

// Bounds for hostile files: no PNG frame the plug-in can take is wider or
// taller than this, and no chunk we need is near this size.
constexpr std::uint32_t kMaxSide = 1u << 24;
constexpr std::size_t kMaxChunkBytes = std::size_t{64} << 20;

// Deflate packs at most 1032 bytes into one, so a PNG's file must be at
// least its unfiltered image data over that: a header that claims more is
// refused before an image buffer is sized from it.
constexpr std::uint64_t kMostDeflateRatio = 1032;

void Check(int result, const std::string& path, const char* doing) {
  if (result != 0) {
    throw Failure("PNG " + path + ": " + doing + ": " + spng_strerror(result));
  }
}

// The image data's size before compression, not counting interlacing's
// extra filter bytes: a lower bound either way.
std::uint64_t FilteredImageBytes(const spng_ihdr& header) {
  const std::uint64_t samples = header.color_type == 2   ? 3
                                : header.color_type == 4 ? 2
                                : header.color_type == 6 ? 4
                                                         : 1;
  const std::uint64_t line_bits = std::uint64_t{header.width} * samples * header.bit_depth;
  return std::uint64_t{header.height} * (1 + (line_bits + 7) / 8);
}

std::uint64_t FileBytes(std::FILE* file) {
  struct stat status {};
  return fstat(fileno(file), &status) == 0 ? std::uint64_t(status.st_size) : 0;
}

}  // namespace

PngReader::PngReader(const std::string& path, std::uint64_t max_pixels)
    : path_(path), file_(std::fopen(path.c_str(), "rb")) {
  if (!file_) {
    // Said without "PNG": a name that cannot be looked at is taken for one,
    // whatever it was meant to be.
    throw Failure("cannot open " + path + ": " + std::strerror(errno));
  }
  context_.reset(spng_ctx_new(0));
  if (!context_) {
    throw Failure("PNG " + path + ": cannot create a decoder");
  }
  Check(spng_set_image_limits(context_.get(), kMaxSide, kMaxSide), path, "setting limits");
  Check(spng_set_chunk_limits(context_.get(), kMaxChunkBytes, kMaxChunkBytes), path, "setting limits");
  Check(spng_set_png_file(context_.get(), file_.get()), path, "reading");
  spng_ihdr header{};
  const int read = spng_get_ihdr(context_.get(), &header);
  if (read == SPNG_ESIGNATURE) {
    throw NotPngError(path + " is not a PNG file: it does not start with PNG's signature");
  }
  Check(read, path, "reading the header");
  const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
  if (pixels > max_pixels) {
    throw Failure("PNG " + path + ": " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                  " is " + std::to_string(pixels) + " pixels, more than --max-png-pixels " +
                  std::to_string(max_pixels) + " allows (raise it to read it)");
  }
  const std::uint64_t file_bytes = FileBytes(file_.get());
  if (FilteredImageBytes(header) > kMostDeflateRatio * file_bytes) {
    throw Failure("PNG " + path + ": its header claims " + std::to_string(header.width) + "x" +
                  std::to_string(header.height) + " pixels, more than a file of " +
                  std::to_string(file_bytes) + " bytes can hold");
  }
  width_ = header.width;
  height_ = header.height;
}

void PngReader::DecodeRgba(std::vector<std::uint8_t>& rgba) {
  std::size_t size = 0;
  Check(spng_decoded_image_size(context_.get(), SPNG_FMT_RGBA8, &size), path_, "sizing the image");
  try {
    rgba.resize(size);
  } catch (const std::bad_alloc&) {
    throw Failure("PNG " + path_ + ": cannot allocate " + std::to_string(size) +
                  " bytes to decode it: out of memory");
  }
  Check(spng_decode_image(context_.get(), rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), path_,
        "decoding");
}

std::vector<std::uint8_t> EncodePng(std::uint32_t width, std::uint32_t height, PngColour colour,
                                    std::uint8_t bit_depth, const std::uint8_t* pixels, std::size_t size,
                                    int level) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> context(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!context) {
    throw Failure("cannot create a PNG encoder");
  }
  spng_ihdr header{};
  header.width = width;
  header.height = height;
  header.bit_depth = bit_depth;
  header.color_type = static_cast<std::uint8_t>(colour);
  int result = spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Choosing a filter for every line by trying all five costs more than
  // compressing; the Up filter alone leaves video frames nearly as small.
  if (result == 0) {
    result = spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
  }
  if (result == 0 && level != kDefaultPngLevel) {
    result = spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, level);
  }
  if (result == 0) {
    result = spng_set_ihdr(context.get(), &header);
  }
  if (result == 0) {
    result = spng_encode_image(context.get(), pixels, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  std::size_t length = 0;
  std::unique_ptr<void, void (*)(void*)> encoded(
      result == 0 ? spng_get_png_buffer(context.get(), &length, &result) : nullptr, std::free);
  if (result != 0) {
    throw Failure(std::string("encoding PNG: ") + spng_strerror(result));
  }
  const auto* bytes = static_cast<const std::uint8_t*>(encoded.get());
  return std::vector<std::uint8_t>(bytes, bytes + length);
}

void WritePng(const std::string& path, std::uint32_t width, std::uint32_t height, PngColour colour,
              std::uint8_t bit_depth, const std::uint8_t* pixels, std::size_t size) {
  std::vector<std::uint8_t> png;
  try {
    png = EncodePng(width, height, colour, bit_depth, pixels, size, kDefaultPngLevel);
  } catch (const Failure& e) {
    throw Failure("PNG " + path + ": " + e.what());
  }
  OutputFile out(path);
  out.Write(png.data(), png.size());
  out.Close();
}

}  // namespace kzd_tool
