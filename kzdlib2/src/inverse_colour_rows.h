// The inverse colour transform's row functions: the plain one, which
// defines the result, and the SIMD ones, exact to it on every input, with
// the test each needs of the CPU. UyvyLineToBgra and UyvyLineToRgba run the
// first of them that runs here; the tests run each.
#ifndef KZDLIB2_INVERSE_COLOUR_ROWS_H
#define KZDLIB2_INVERSE_COLOUR_ROWS_H

#include <cstddef>
#include <cstdint>

namespace kzd {

// UYVY of `width` pixels to 4 bytes a pixel, as UyvyLineToBgra/Rgba.
using UyvyLineFn = void (*)(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                            std::uint8_t* out);

struct InverseColourRows {
  const char* name;
  bool (*runs_here)();
  UyvyLineFn bgra;
  UyvyLineFn rgba;
};

// Fastest first; the last, the plain rows, runs anywhere.
extern const InverseColourRows kInverseColourRows[];
extern const std::size_t kInverseColourRowCount;

void UyvyLineToBgra_C(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                      std::uint8_t* bgra);
void UyvyLineToRgba_C(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                      std::uint8_t* rgba);

#if defined(KZD_X86_ROWS)
void UyvyLineToBgra_AVX512(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                           std::uint8_t* bgra);
void UyvyLineToRgba_AVX512(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                           std::uint8_t* rgba);
void UyvyLineToBgra_SSSE3(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                          std::uint8_t* bgra);
void UyvyLineToRgba_SSSE3(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                          std::uint8_t* rgba);
void UyvyLineToBgra_AVX2(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                         std::uint8_t* bgra);
void UyvyLineToRgba_AVX2(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                         std::uint8_t* rgba);
#endif

}  // namespace kzd

#endif  // KZDLIB2_INVERSE_COLOUR_ROWS_H
