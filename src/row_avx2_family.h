// The row converters for 256-bit AVX2 registers, written once for AVX2 and
// AVX-VNNI. `Ops::DotAccumulate(acc, a, b)` adds the products of a's and b's
// 16-bit word pairs to acc's 32-bit slots: AVX-VNNI does that in one
// instruction (vpdpwssd, which without saturation is exactly a multiply-add
// and an add), AVX2 in those two. Nothing else differs, so the exhaustive
// tests of either instantiation check the arithmetic both share. Included
// only by the files compiled for those instruction sets, and only with an
// `Ops` local to that file, so that no instantiation is shared between them.
//
// Eight pixels sit in registers of 32-bit slots, one per pixel, holding
// word pairs that the multiply-adds take as they are: (blue, red) for both
// values, (green, green) for luma, whose green weight is too large for one
// word and goes half on each, and for chroma (green, green) of the pixel's
// pair, weighted alike, which sums them. Adding each (blue, red) slot to the
// other slot of its pixel pair gives the pair's sums in both, so a single
// pass with Cb's weights in even slots and Cr's in odd ones leaves in slot j
// the first byte of pixel j's UYVY word (Cb for an even pixel, Cr for an odd
// one); luma gives the second. Both sums hold their value in bits 16..23,
// which one blend sets side by side. The host's pixels (blue, green, red
// and alpha bytes) give the words by a mask and two byte shuffles, packed
// blue-green-red by three shuffles.
#ifndef WIRLOKZD_ROW_AVX2_FAMILY_H
#define WIRLOKZD_ROW_AVX2_FAMILY_H

#include <immintrin.h>

#include <cstdint>

#include "row_fixed_point.h"
#include "row_kernels.h"

namespace wirlo::avx2_family {

namespace fp = fixed_point;

static_assert(fp::kClampsNeverBind, "the rows below leave the clamps out");

// A byte shuffle's index that gives 0.
constexpr char kNone = -128;

// One quantity's multipliers for (blue, red) and (green, green) words, high
// and low parts, and the offset's high part.
struct Weights {
  __m256i blue_red_high;
  __m256i green_high;
  __m256i blue_red_low;
  __m256i green_low;
  __m256i offset_high;
};

// Eight pixels' samples as words, pixel j in slot j.
struct Samples {
  __m256i blue_red;
  __m256i green_twice;  // the pixel's green in both words
  __m256i green_pair;   // the greens of the pixel's pair
};

template <class Ops>
class Converter {
 public:
  Samples FromHost(__m256i pixels) const {
    return {_mm256_and_si256(pixels, low_bytes_), _mm256_shuffle_epi8(pixels, host_green_twice_),
            _mm256_shuffle_epi8(pixels, host_green_pair_)};
  }

  // UYVY of 16 pixels in order, from eight and eight.
  __m256i Convert16(const Samples& first, const Samples& second) const {
    // The pack takes 128-bit lanes in turn; the permute puts them back in order.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(Uyvy8(first), Uyvy8(second)),
                                    _MM_SHUFFLE(3, 1, 2, 0));
  }

 private:
  // The same (low, high) word pair in every 32-bit slot.
  static __m256i Words(std::int32_t low_word, std::int32_t high_word) {
    return _mm256_set1_epi32(fp::WordPair(low_word, high_word));
  }

  // Even slots take `even`, odd slots `odd`.
  static __m256i Alternating(std::int32_t even, std::int32_t odd) {
    return _mm256_setr_epi32(even, odd, even, odd, even, odd, even, odd);
  }

  static Weights LumaWeights() {
    return {Words(fp::kAlignedLumaBlue.high, fp::kAlignedLumaRed.high),
            Words(fp::kAlignedLumaGreenHighFirst, fp::kAlignedLumaGreenHighSecond),
            Words(fp::kAlignedLumaBlue.low, fp::kAlignedLumaRed.low), Words(fp::kAlignedLumaGreen.low, 0),
            _mm256_set1_epi32(fp::kAlignedLumaOffsetHigh)};
  }

  // Cb's in even slots, Cr's in odd ones.
  static Weights ChromaWeights() {
    const auto blue_red = [](auto part) {
      return Alternating(fp::WordPair(part(fp::kCbBlue), part(fp::kCbRed)),
                         fp::WordPair(part(fp::kCrBlue), part(fp::kCrRed)));
    };
    const auto green = [](auto part) {
      return Alternating(fp::WordPair(part(fp::kCbGreen), part(fp::kCbGreen)),
                         fp::WordPair(part(fp::kCrGreen), part(fp::kCrGreen)));
    };
    const auto high = [](fp::Coefficient c) { return c.high; };
    const auto low = [](fp::Coefficient c) { return c.low; };
    return {blue_red(high), green(high), blue_red(low), green(low), _mm256_set1_epi32(fp::kChromaOffsetHigh)};
  }

  // H + O + (L >> low_bits) of row_fixed_point.h, per slot; nonnegative,
  // the value in bits 16..23.
  template <int kLowBits>
  static __m256i ScaledSum(const Weights& w, __m256i blue_red, __m256i green) {
    const __m256i high =
        Ops::DotAccumulate(Ops::DotAccumulate(w.offset_high, blue_red, w.blue_red_high), green, w.green_high);
    const __m256i low = Ops::DotAccumulate(_mm256_madd_epi16(blue_red, w.blue_red_low), green, w.green_low);
    return _mm256_add_epi32(high, _mm256_srli_epi32(low, kLowBits));
  }

  static __m256i PairSums(__m256i words) {
    return _mm256_add_epi16(words, _mm256_shuffle_epi32(words, _MM_SHUFFLE(2, 3, 0, 1)));
  }

  // Pixel j's chroma byte in the low word of slot j, its luma in the high.
  __m256i Uyvy8(const Samples& samples) const {
    const __m256i luma = ScaledSum<fp::kAlignedLumaLowBits>(luma_, samples.blue_red, samples.green_twice);
    const __m256i chroma = ScaledSum<fp::kLowBits>(chroma_, PairSums(samples.blue_red), samples.green_pair);
    return _mm256_blend_epi16(_mm256_srli_epi32(chroma, fp::kAlignedValueShift), luma, 0xAA);
  }

  Weights luma_ = LumaWeights();
  Weights chroma_ = ChromaWeights();
  __m256i low_bytes_ = _mm256_set1_epi32(0x00FF00FF);
  // Green is byte 1 of each 32-bit pixel.
  __m256i host_green_twice_ = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(1, kNone, 1, kNone, 5, kNone, 5, kNone, 9, kNone, 9, kNone, 13, kNone, 13, kNone));
  __m256i host_green_pair_ = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(1, kNone, 5, kNone, 1, kNone, 5, kNone, 9, kNone, 13, kNone, 9, kNone, 13, kNone));
};

constexpr std::int32_t kPixels = 16;

// Where packed blue-green-red pixels' samples go: lane 0 takes pixels 0..3
// from the first 12 bytes of a load, lane 1 pixels 4..7 from a load 8 bytes
// on, where they are its last 12.
template <class Ops>
struct BgrShuffles {
  __m256i blue_red =
      _mm256_setr_epi8(0, kNone, 2, kNone, 3, kNone, 5, kNone, 6, kNone, 8, kNone, 9, kNone, 11, kNone,  //
                       4, kNone, 6, kNone, 7, kNone, 9, kNone, 10, kNone, 12, kNone, 13, kNone, 15, kNone);
  __m256i green_twice =
      _mm256_setr_epi8(1, kNone, 1, kNone, 4, kNone, 4, kNone, 7, kNone, 7, kNone, 10, kNone, 10, kNone,  //
                       5, kNone, 5, kNone, 8, kNone, 8, kNone, 11, kNone, 11, kNone, 14, kNone, 14, kNone);
  __m256i green_pair =
      _mm256_setr_epi8(1, kNone, 4, kNone, 1, kNone, 4, kNone, 7, kNone, 10, kNone, 7, kNone, 10, kNone,  //
                       5, kNone, 8, kNone, 5, kNone, 8, kNone, 11, kNone, 14, kNone, 11, kNone, 14, kNone);
};

// Eight packed blue-green-red pixels (24 bytes, no more read) as samples. A
// template like everything here, so that each instruction set's file has
// its own copy.
template <class Ops>
Samples BgrSamples(const std::uint8_t* bgr, const BgrShuffles<Ops>& shuffles) {
  const auto load = [](const std::uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  };
  const __m256i pixels = _mm256_inserti128_si256(_mm256_castsi128_si256(load(bgr)), load(bgr + 8), 1);
  return {_mm256_shuffle_epi8(pixels, shuffles.blue_red), _mm256_shuffle_epi8(pixels, shuffles.green_twice),
          _mm256_shuffle_epi8(pixels, shuffles.green_pair)};
}

template <class Ops>
void ConvertRow422(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width) {
  const BgrShuffles<Ops> shuffles;
  const Converter<Ops> converter;
  std::int32_t x = 0;
  for (; width - x >= kPixels; x += kPixels, bgr += 3 * kPixels, dst += 2 * kPixels) {
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(dst),
        converter.Convert16(BgrSamples<Ops>(bgr, shuffles), BgrSamples<Ops>(bgr + 24, shuffles)));
  }
  ConvertRow422_C(dst, bgr, width - x);
}

template <class Ops>
void FieldLine(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha, std::int32_t width) {
  // Each lane's four alphas into the lane's first 32-bit slot (first
  // register) or its second (second register); the permute then orders them.
  const __m256i first_alphas = _mm256_setr_epi8(
      3, 7, 11, 15, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 3, 7,
      11, 15, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone);
  const __m256i second_alphas = _mm256_setr_epi8(
      kNone, kNone, kNone, kNone, 3, 7, 11, 15, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
      kNone, kNone, kNone, 3, 7, 11, 15, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone);
  const __m256i alpha_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const Converter<Ops> converter;
  if constexpr (sizeof(void*) == 4) {
    // 32-bit code has 8 vector registers, fewer than the converter's
    // constants and a step's values together, and given the chance the
    // compiler keeps the constants there and spills the pixels. Once the
    // converter's address has escaped, any store of the loop might change
    // it, so each constant is read from the stack where it is used, as a
    // memory operand, and the registers are left to the pixels. With the
    // alphas taken first (below) the 32-bit line measured a fifth faster;
    // 64-bit code keeps the constants in its 16 registers.
    asm volatile("" : : "r"(&converter) : "memory");
  }
  std::int32_t x = 0;
  for (; width - x >= kPixels; x += kPixels, bgra += 4 * kPixels, video += 2 * kPixels, alpha += kPixels) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgra));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgra + 32));
    // The alphas first, so that fewer values are live while the colours are
    // converted.
    const __m256i alphas = _mm256_permutevar8x32_epi32(
        _mm256_or_si256(_mm256_shuffle_epi8(first, first_alphas), _mm256_shuffle_epi8(second, second_alphas)),
        alpha_order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha), _mm256_castsi256_si128(alphas));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(video),
                        converter.Convert16(converter.FromHost(first), converter.FromHost(second)));
  }
  FieldLine_C(bgra, video, alpha, nullptr, width - x);
}

}  // namespace wirlo::avx2_family

#endif  // WIRLOKZD_ROW_AVX2_FAMILY_H
