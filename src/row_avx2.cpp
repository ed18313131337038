// The row functions for AVX2: the SSSE3 algorithm on two lanes at once.
// Compiled with -mavx2; nothing here may be called unless the CPU has been
// asked first. The arithmetic is integer, so FMA plays no part.
#include <immintrin.h>

#include "row_convert_simd.h"
#include "row_kernels.h"

namespace wirlo {
namespace {

__m128i Load128(const void* bytes) { return _mm_loadu_si128(static_cast<const __m128i*>(bytes)); }

// Lane 0 from `low`, lane 1 from `high`.
__m256i Load2x128(const std::uint8_t* low, const std::uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(low)), Load128(high), 1);
}

struct Avx2 {
  using Vec = __m256i;
  static constexpr std::int32_t kLanes = 2;

  // Lane 1 takes the next eight pixels, 24 bytes on.
  static Vec LoadLow(const std::uint8_t* bgr) { return Load2x128(bgr, bgr + 24); }
  static Vec LoadHigh(const std::uint8_t* bgr) { return Load2x128(bgr + 8, bgr + 32); }
  static Vec Pattern(const std::uint8_t (&lane)[16]) { return _mm256_broadcastsi128_si256(Load128(lane)); }
  static Vec Broadcast32(std::int32_t value) { return _mm256_set1_epi32(value); }
  static void Store(std::uint8_t* dst, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v); }

  static Vec Shuffle(Vec v, Vec pattern) { return _mm256_shuffle_epi8(v, pattern); }
  static Vec MultiplyAdd(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
  static Vec Add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  static Vec Add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  template <int kBits>
  static Vec ShiftRight32(Vec v) {
    return _mm256_srai_epi32(v, kBits);
  }
  template <int kBits>
  static Vec ShiftLeft32(Vec v) {
    return _mm256_slli_epi32(v, kBits);
  }
  static Vec EvenSlots(Vec a, Vec b) { return Slots<_MM_SHUFFLE(2, 0, 2, 0)>(a, b); }
  static Vec OddSlots(Vec a, Vec b) { return Slots<_MM_SHUFFLE(3, 1, 3, 1)>(a, b); }
  static Vec PackWords(Vec a, Vec b) { return _mm256_packs_epi32(a, b); }
  static Vec InterleaveLowWords(Vec a, Vec b) { return _mm256_unpacklo_epi16(a, b); }
  static Vec InterleaveHighWords(Vec a, Vec b) { return _mm256_unpackhi_epi16(a, b); }
  static Vec PackBytes(Vec a, Vec b) { return _mm256_packus_epi16(a, b); }
  static Vec MinBytes(Vec a, Vec b) { return _mm256_min_epu8(a, b); }
  static Vec MaxBytes(Vec a, Vec b) { return _mm256_max_epu8(a, b); }

 private:
  // In each lane: two 32-bit slots of a, then two of b.
  template <int kOrder>
  static Vec Slots(Vec a, Vec b) {
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), kOrder));
  }
};

}  // namespace

void ConvertRow422_AVX2(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width) {
  simd::ConvertRow422<Avx2>(dst, bgr, width);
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
