// The row functions for AVX2. Compiled with -mavx2; nothing here may be
// called unless the CPU has been asked first. The arithmetic is integer, so
// FMA plays no part.
#include <immintrin.h>

#include "row_avx2_family.h"
#include "row_kernels.h"

namespace wirlo {
namespace {

struct Avx2 {
  static __m256i DotAccumulate(__m256i acc, __m256i a, __m256i b) {
    return _mm256_add_epi32(acc, _mm256_madd_epi16(a, b));
  }
};

}  // namespace

void ConvertRow422_AVX2(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width) {
  avx2_family::ConvertRow422<Avx2>(dst, bgr, width);
}

void FieldLine_AVX2(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha,
                    std::uint8_t* /*scratch*/, std::int32_t width) {
  avx2_family::FieldLine<Avx2>(bgra, video, alpha, width);
}

// Eight pixels a step: each lane packs its four pixels' colours into 12
// bytes and their alphas into the last 4, then one permute gathers the 24
// colour bytes in front and the 8 alpha bytes behind them.
void SplitRow_AVX2(const std::uint8_t* bgra, std::uint8_t* bgr, std::uint8_t* alpha, std::int32_t width) {
  constexpr std::int32_t kPixels = 8;
  const __m256i lanes =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15));
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  std::int32_t x = 0;
  for (; width - x >= kPixels; x += kPixels, bgra += 4 * kPixels, bgr += 3 * kPixels, alpha += kPixels) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgra));
    const __m256i split = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, lanes), gather);
    const __m128i front = _mm256_castsi256_si128(split);
    const __m128i back = _mm256_extracti128_si256(split, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr), front);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bgr + 16), back);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(alpha), _mm_unpackhi_epi64(back, back));
  }
  SplitRow_C(bgra, bgr, alpha, width - x);
}

}  // namespace wirlo
