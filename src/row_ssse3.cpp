// The row functions for SSSE3 (pshufb), the x86-64 baseline the dispatch
// falls back to. Compiled with -mssse3; nothing here may be called unless
// the CPU has been asked first.
#include <tmmintrin.h>

#include "row_convert_simd.h"
#include "row_kernels.h"

namespace wirlo {
namespace {

__m128i Load(const void* bytes) { return _mm_loadu_si128(static_cast<const __m128i*>(bytes)); }

struct Ssse3 {
  using Vec = __m128i;
  static constexpr std::int32_t kLanes = 1;

  static Vec LoadLow(const std::uint8_t* bgr) { return Load(bgr); }
  static Vec LoadHigh(const std::uint8_t* bgr) { return Load(bgr + 8); }
  static Vec Pattern(const std::uint8_t (&lane)[16]) { return Load(lane); }
  static Vec Broadcast32(std::int32_t value) { return _mm_set1_epi32(value); }
  static void Store(std::uint8_t* dst, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v); }

  static Vec Shuffle(Vec v, Vec pattern) { return _mm_shuffle_epi8(v, pattern); }
  static Vec MultiplyAdd(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
  static Vec Add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  static Vec Add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  template <int kBits>
  static Vec ShiftRight32(Vec v) {
    return _mm_srai_epi32(v, kBits);
  }
  template <int kBits>
  static Vec ShiftLeft32(Vec v) {
    return _mm_slli_epi32(v, kBits);
  }
  static Vec EvenSlots(Vec a, Vec b) { return Slots<_MM_SHUFFLE(2, 0, 2, 0)>(a, b); }
  static Vec OddSlots(Vec a, Vec b) { return Slots<_MM_SHUFFLE(3, 1, 3, 1)>(a, b); }
  static Vec PackWords(Vec a, Vec b) { return _mm_packs_epi32(a, b); }
  static Vec InterleaveLowWords(Vec a, Vec b) { return _mm_unpacklo_epi16(a, b); }
  static Vec InterleaveHighWords(Vec a, Vec b) { return _mm_unpackhi_epi16(a, b); }
  static Vec PackBytes(Vec a, Vec b) { return _mm_packus_epi16(a, b); }
  static Vec MinBytes(Vec a, Vec b) { return _mm_min_epu8(a, b); }
  static Vec MaxBytes(Vec a, Vec b) { return _mm_max_epu8(a, b); }

 private:
  // Two 32-bit slots of a, then two of b.
  template <int kOrder>
  static Vec Slots(Vec a, Vec b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), kOrder));
  }
};

}  // namespace

void ConvertRow422_SSSE3(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width) {
  simd::ConvertRow422<Ssse3>(dst, bgr, width);
}

// Sixteen pixels a step: each 16-byte load gives four pixels, packed into
// 12 bytes; four of those make three full stores.
void SplitRow_SSSE3(const std::uint8_t* bgra, std::uint8_t* bgr, std::uint8_t* alpha, std::int32_t width) {
  constexpr std::int32_t kPixels = 16;
  const __m128i colours = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
  const __m128i alphas =
      _mm_setr_epi8(3, 7, 11, 15, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
  std::int32_t x = 0;
  for (; width - x >= kPixels; x += kPixels, bgra += 4 * kPixels, bgr += 3 * kPixels, alpha += kPixels) {
    const __m128i p0 = Load(bgra);
    const __m128i p1 = Load(bgra + 16);
    const __m128i p2 = Load(bgra + 32);
    const __m128i p3 = Load(bgra + 48);
    const __m128i c0 = _mm_shuffle_epi8(p0, colours);
    const __m128i c1 = _mm_shuffle_epi8(p1, colours);
    const __m128i c2 = _mm_shuffle_epi8(p2, colours);
    const __m128i c3 = _mm_shuffle_epi8(p3, colours);
    Ssse3::Store(bgr, _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
    Ssse3::Store(bgr + 16, _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
    Ssse3::Store(bgr + 32, _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
    const __m128i a01 = _mm_unpacklo_epi32(_mm_shuffle_epi8(p0, alphas), _mm_shuffle_epi8(p1, alphas));
    const __m128i a23 = _mm_unpacklo_epi32(_mm_shuffle_epi8(p2, alphas), _mm_shuffle_epi8(p3, alphas));
    Ssse3::Store(alpha, _mm_unpacklo_epi64(a01, a23));
  }
  SplitRow_C(bgra, bgr, alpha, width - x);
}

}  // namespace wirlo
