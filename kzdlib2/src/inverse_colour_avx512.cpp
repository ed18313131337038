// The inverse colour rows for AVX-512 (F and BW), sixteen pixels a step.
// Compiled for those sets; nothing here may be called unless the CPU has
// been asked first.
#include <immintrin.h>

#include "inverse_colour_simd.h"

namespace kzd {
namespace {

struct Avx512 {
  using Int = __m512i;
  using Float = __m512;
  static constexpr std::size_t kPixels = 16;

  static Int Mask(const std::int8_t (&bytes)[16]) {
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
  }
  // Pixels 4i to 4i + 3 to lane i, each in its first eight bytes.
  static Int LoadUyvy(const std::uint8_t* uyvy) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(uyvy));
    return _mm512_permutexvar_epi64(_mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0), _mm512_castsi256_si512(bytes));
  }
  static Int LoadAlpha(const std::uint8_t* alpha) {
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha)));
  }
  static Int Set32(int value) { return _mm512_set1_epi32(value); }
  static Float Set(float value) { return _mm512_set1_ps(value); }
  static Int Shuffle(Int v, Int mask) { return _mm512_shuffle_epi8(v, mask); }
  static Float ToFloat(Int v) { return _mm512_cvtepi32_ps(v); }
  static Float Mul(Float a, Float b) { return _mm512_mul_ps(a, b); }
  static Float Add(Float a, Float b) { return _mm512_add_ps(a, b); }
  static Float MulAdd(Float a, Float b, Float c) { return _mm512_fmadd_ps(a, b, c); }
  static Int Trunc(Float v) { return _mm512_cvttps_epi32(v); }
  static Int PackBytes(Int a, Int b, Int c, Int d) {
    return _mm512_packus_epi16(_mm512_packs_epi32(a, b), _mm512_packs_epi32(c, d));
  }
  // Bit i set where pixel i differs.
  static unsigned DifferentPixels(Int a, Int b) { return unsigned(_mm512_cmpneq_epi32_mask(a, b)); }
  static void Store(std::uint8_t* out, Int v) { _mm512_storeu_si512(out, v); }
};

}  // namespace

void UyvyLineToBgra_AVX512(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                           std::uint8_t* bgra) {
  inverse_colour_simd::UyvyLine<Avx512, false>(uyvy, alpha, width, bgra, UyvyLineToBgra_C);
}

void UyvyLineToRgba_AVX512(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                           std::uint8_t* rgba) {
  inverse_colour_simd::UyvyLine<Avx512, true>(uyvy, alpha, width, rgba, UyvyLineToRgba_C);
}

}  // namespace kzd
