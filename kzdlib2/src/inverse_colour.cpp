#include "inverse_colour.h"

#include <array>
#include <cstddef>

#include "inverse_colour_rows.h"

namespace kzd {
namespace {

// Each term of the inverse transform for every 8-bit sample, worked out
// once: a pixel then costs a few look-ups and additions rather than five
// multiplications, and the sums are the very ones the formulas give.
struct Terms {
  std::array<double, 256> luma;      // 1.164 (Y - 16)
  std::array<double, 256> red_cr;    // 1.596 (Cr - 128)
  std::array<double, 256> green_cr;  // 0.813 (Cr - 128)
  std::array<double, 256> green_cb;  // 0.391 (Cb - 128)
  std::array<double, 256> blue_cb;   // 2.018 (Cb - 128)

  Terms() {
    for (int v = 0; v < 256; ++v) {
      const double chroma = v - 128.0;
      luma[v] = 1.164 * (v - 16.0);
      red_cr[v] = 1.596 * chroma;
      green_cr[v] = 0.813 * chroma;
      green_cb[v] = 0.391 * chroma;
      blue_cb[v] = 2.018 * chroma;
    }
  }
};

const Terms kTerms;

// Rounded to the nearest level, halves away from zero, within 0-255.
std::uint8_t Level(double value) {
  if (value <= 0) {
    return 0;
  }
  return value >= 254.5 ? 255 : static_cast<std::uint8_t>(value + 0.5);
}

// Where red and blue go in a pixel's four bytes.
struct ChannelOrder {
  int red;
  int blue;
};
constexpr ChannelOrder kRgba{0, 2};
constexpr ChannelOrder kBgra{2, 0};

void PutRgb(std::uint8_t* pixel, ChannelOrder order, std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
  const double luma = kTerms.luma[y];
  pixel[order.red] = Level(luma + kTerms.red_cr[cr]);
  pixel[1] = Level(luma - kTerms.green_cr[cr] - kTerms.green_cb[cb]);
  pixel[order.blue] = Level(luma + kTerms.blue_cb[cb]);
}

void UyvyLineToColour(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                      ChannelOrder order, std::uint8_t* out) {
  const std::size_t pixels = std::size_t(width);
  std::size_t x = 0;
  for (; x + 1 < pixels; x += 2, uyvy += 4, out += 8) {
    PutRgb(out, order, uyvy[1], uyvy[0], uyvy[2]);
    PutRgb(out + 4, order, uyvy[3], uyvy[0], uyvy[2]);
    out[3] = alpha != nullptr ? alpha[x] : 255;
    out[7] = alpha != nullptr ? alpha[x + 1] : 255;
  }
  if (x < pixels) {
    // An odd width's last pixel has a Cb but no Cr.
    PutRgb(out, order, uyvy[1], uyvy[0], kNeutralChroma);
    out[3] = alpha != nullptr ? alpha[x] : 255;
  }
}

bool Anywhere() { return true; }

#if defined(KZD_X86_ROWS)
// The run-time library fills in the CPU's features from a constructor;
// asking it first makes the answer right however early the question comes.
bool HasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool HasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
#endif

const InverseColourRows& FastestRows() {
  // Chosen once, on the first line converted.
  static const InverseColourRows& fastest = [] {
    const InverseColourRows* rows = kInverseColourRows;
    while (!rows->runs_here()) {
      ++rows;  // the last rows run anywhere, so this stops there at the latest
    }
    return *rows;
  }();
  return fastest;
}

}  // namespace

void UyvyLineToBgra_C(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                      std::uint8_t* bgra) {
  UyvyLineToColour(uyvy, alpha, width, kBgra, bgra);
}

void UyvyLineToRgba_C(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                      std::uint8_t* rgba) {
  UyvyLineToColour(uyvy, alpha, width, kRgba, rgba);
}

const InverseColourRows kInverseColourRows[] = {
#if defined(KZD_X86_ROWS)
    {"avx512", HasAvx512, UyvyLineToBgra_AVX512, UyvyLineToRgba_AVX512},
    {"avx2", HasAvx2, UyvyLineToBgra_AVX2, UyvyLineToRgba_AVX2},
    {"ssse3", HasSsse3, UyvyLineToBgra_SSSE3, UyvyLineToRgba_SSSE3},
#endif
    {"portable", Anywhere, UyvyLineToBgra_C, UyvyLineToRgba_C},
};
const std::size_t kInverseColourRowCount = sizeof(kInverseColourRows) / sizeof(kInverseColourRows[0]);

void UyvyLineToRgba(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                    std::uint8_t* rgba) {
  FastestRows().rgba(uyvy, alpha, width, rgba);
}

void UyvyLineToBgra(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                    std::uint8_t* bgra) {
  FastestRows().bgra(uyvy, alpha, width, bgra);
}

}  // namespace kzd
