// The inverse colour rows for SSSE3, four pixels a step. Compiled with
// -mssse3; nothing here may be called unless the CPU has been asked first.
#include <tmmintrin.h>

#include "inverse_colour_simd.h"

namespace kzd {
namespace {

struct Ssse3 {
  using Int = __m128i;
  using Float = __m128;
  static constexpr std::size_t kPixels = 4;

  static Int Mask(const std::int8_t (&bytes)[16]) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  }
  static Int LoadUyvy(const std::uint8_t* uyvy) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uyvy));
  }
  static Int LoadAlpha(const std::uint8_t* alpha) {
    std::int32_t four;
    __builtin_memcpy(&four, alpha, sizeof four);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
  }
  static Int Set32(int value) { return _mm_set1_epi32(value); }
  static Float Set(float value) { return _mm_set1_ps(value); }
  static Int Shuffle(Int v, Int mask) { return _mm_shuffle_epi8(v, mask); }
  static Float ToFloat(Int v) { return _mm_cvtepi32_ps(v); }
  static Float Mul(Float a, Float b) { return _mm_mul_ps(a, b); }
  static Float Add(Float a, Float b) { return _mm_add_ps(a, b); }
  static Float MulAdd(Float a, Float b, Float c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
  static Int Trunc(Float v) { return _mm_cvttps_epi32(v); }
  static Int PackBytes(Int a, Int b, Int c, Int d) {
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
  }
  // Bit i set where pixel i differs.
  static unsigned DifferentPixels(Int a, Int b) {
    return ~unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b)))) & 0xFu;
  }
  static void Store(std::uint8_t* out, Int v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v); }
};

}  // namespace

void UyvyLineToBgra_SSSE3(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                          std::uint8_t* bgra) {
  inverse_colour_simd::UyvyLine<Ssse3, false>(uyvy, alpha, width, bgra, UyvyLineToBgra_C);
}

void UyvyLineToRgba_SSSE3(const std::uint8_t* uyvy, const std::uint8_t* alpha, std::int32_t width,
                          std::uint8_t* rgba) {
  inverse_colour_simd::UyvyLine<Ssse3, true>(uyvy, alpha, width, rgba, UyvyLineToRgba_C);
}

}  // namespace kzd
