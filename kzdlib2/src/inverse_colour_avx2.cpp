// The inverse colour rows for AVX2, eight pixels a step. Compiled with
// -mavx2; nothing here may be called unless the CPU has been asked first.
#include <immintrin.h>

#include "inverse_colour_simd.h"

namespace kzd {
namespace {

struct Avx2 {
  using Int = __m256i;
  using Float = __m256;
  static constexpr std::size_t kPixels = 8;

  static Int Mask(const std::int8_t (&bytes)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
  }
  // Pixels 0-3 to the low lane, 4-7 to the high one, each in its first
  // eight bytes.
  static Int LoadUyvy(const std::uint8_t* uyvy) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uyvy));
    return _mm256_permute4x64_epi64(_mm256_castsi128_si256(bytes), 0x50);
  }
  static Int LoadAlpha(const std::uint8_t* alpha) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha)));
  }
  static Int Set32(int value) { return _mm256_set1_epi32(value); }
  static Float Set(float value) { return _mm256_set1_ps(value); }
  static Int Shuffle(Int v, Int mask) { return _mm256_shuffle_epi8(v, mask); }
  static Float ToFloat(Int v) { return _mm256_cvtepi32_ps(v); }
  static Float Mul(Float a, Float b) { return _mm256_mul_ps(a, b); }
  static Float Add(Float a, Float b) { return _mm256_add_ps(a, b); }
  static Float MulAdd(Float a, Float b, Float c) { return _mm256_add_ps(_mm256_mul_ps(a, b), c); }
  static Int Trunc(Float v) { return _mm256_cvttps_epi32(v); }
  static Int PackBytes(Int a, Int b, Int c, Int d) {
    return _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
  }
  // Bit i set where pixel i differs.
  static unsigned DifferentPixels(Int a, Int b) {
    return ~unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b)))) & 0xFFu;
  }
  static void Store(std::uint8_t* out, Int v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v); }
};

}  // namespace

void UyvyLineToBgra_AVX2(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                         std::uint8_t* bgra) {
  inverse_colour_simd::UyvyLine<Avx2, false>(uyvy, alpha, width, bgra, UyvyLineToBgra_C);
}

void UyvyLineToRgba_AVX2(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                         std::uint8_t* rgba) {
  inverse_colour_simd::UyvyLine<Avx2, true>(uyvy, alpha, width, rgba, UyvyLineToRgba_C);
}

}  // namespace kzd
