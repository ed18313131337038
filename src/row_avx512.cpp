// The row functions for AVX-512 with byte permutes (VBMI) and dot products
// (VNNI). Compiled with those flags; nothing here may be called unless the
// CPU has been asked first.
//
// Where the 128-bit-lane rows keep pixels in order and shuffle pair sums
// together, a two-register byte permute here gathers even and odd pixels of
// 32 into separate vectors at once: pair sums are then single adds, every
// 32-bit slot holds one pair, and the output group (Cb, Y0, Cr, Y1) is set
// together with shifts and masks rather than packs. The multiply-adds
// accumulate onto the offsets, so offsets cost nothing. Tails use masked
// loads and stores, which neither touch nor fault on bytes outside the row.
#include <immintrin.h>

#include <array>

#include "row_fixed_point.h"
#include "row_kernels.h"

namespace wirlo {
namespace {

namespace fp = fixed_point;

constexpr std::int32_t kPixels = 32;
using Indices = std::array<std::uint8_t, 64>;

__m512i Load(const Indices& bytes) { return _mm512_loadu_si512(bytes.data()); }

// Bytes wanted from 128 bytes of BGR (pixel p at 3p) for each 32-bit slot
// k, the pair of pixels 2k and 2k + 1: byte 0 takes channel `first` of the
// pixel, byte 2 channel `second` (negative: none); unnamed bytes are zeroed
// by the mask below.
constexpr Indices PairSlots(int pixel_in_pair, int first, int second) {
  Indices indices{};
  for (int k = 0; k < 16; ++k) {
    const int pixel = 2 * k + pixel_in_pair;
    indices[4 * k] = static_cast<std::uint8_t>(3 * pixel + first);
    indices[4 * k + 2] = static_cast<std::uint8_t>(second < 0 ? 0 : 3 * pixel + second);
  }
  return indices;
}
constexpr Indices kEvenBlueGreen = PairSlots(0, 0, 1);
constexpr Indices kOddBlueGreen = PairSlots(1, 0, 1);
constexpr Indices kEvenRed = PairSlots(0, 2, -1);
constexpr Indices kOddRed = PairSlots(1, 2, -1);
constexpr __mmask64 kWordsOfBlueGreen = 0x5555555555555555ULL;  // bytes 0 and 2 of every slot
constexpr __mmask64 kWordOfRed = 0x1111111111111111ULL;         // byte 0 of every slot

// The split's gathers from 128 bytes of BGRA: colour bytes 0..63 and
// 64..95 of the packed line, and the 32 alphas.
constexpr Indices Colours(int first_byte) {
  Indices indices{};
  for (int i = 0; i < 64; ++i) {
    const int byte = first_byte + i;
    indices[i] = static_cast<std::uint8_t>(byte < 3 * kPixels ? 4 * (byte / 3) + byte % 3 : 0);
  }
  return indices;
}
constexpr Indices Alphas() {
  Indices indices{};
  for (int p = 0; p < kPixels; ++p) {
    indices[p] = static_cast<std::uint8_t>(4 * p + 3);
  }
  return indices;
}
constexpr Indices kColoursFront = Colours(0);
constexpr Indices kColoursBack = Colours(64);
constexpr Indices kAlphas = Alphas();

// The first `count` bits set (none for count <= 0).
__mmask64 FirstBits(std::int64_t count) {
  return count <= 0 ? 0 : (count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1);
}

__m512i Words(std::int32_t low_word, std::int32_t high_word) {
  return _mm512_set1_epi32(fp::WordPair(low_word, high_word));
}

// One quantity's multipliers for (blue, green) and (red, 0) slots.
struct Weights {
  Weights(fp::Coefficient blue, fp::Coefficient green, fp::Coefficient red, std::int32_t offset)
      : blue_green_high(Words(blue.high, green.high)),
        red_high(Words(red.high, 0)),
        blue_green_low(Words(blue.low, green.low)),
        red_low(Words(red.low, 0)),
        offset_high(_mm512_set1_epi32(offset)) {}

  // H + O + (L >> 12) of row_fixed_point.h, per slot.
  __m512i Apply(__m512i blue_green, __m512i red) const {
    const __m512i high =
        _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(offset_high, blue_green, blue_green_high), red, red_high);
    const __m512i low = _mm512_dpwssd_epi32(_mm512_madd_epi16(blue_green, blue_green_low), red, red_low);
    return _mm512_add_epi32(high, _mm512_srli_epi32(low, fp::kLowBits));
  }

  __m512i blue_green_high;
  __m512i red_high;
  __m512i blue_green_low;
  __m512i red_low;
  __m512i offset_high;
};

class Converter {
 public:
  Converter()
      : even_blue_green_(Load(kEvenBlueGreen)),
        odd_blue_green_(Load(kOddBlueGreen)),
        even_red_(Load(kEvenRed)),
        odd_red_(Load(kOddRed)),
        luma_(fp::kLumaBlue, fp::kLumaGreen, fp::kLumaRed, fp::kLumaOffsetHigh),
        cb_(fp::kCbBlue, fp::kCbGreen, fp::kCbRed, fp::kChromaOffsetHigh),
        cr_(fp::kCrBlue, fp::kCrGreen, fp::kCrRed, fp::kChromaOffsetHigh),
        upper_(_mm512_set1_epi32(fp::kUpperBoundsPacked)),
        lower_(_mm512_set1_epi8(fp::kLowerBound)) {}

  // 32 pixels: `front` holds BGR bytes 0..63, `back` bytes 64..95.
  __m512i Convert(__m512i front, __m512i back) const {
    const __m512i bg_even = _mm512_maskz_permutex2var_epi8(kWordsOfBlueGreen, front, even_blue_green_, back);
    const __m512i bg_odd = _mm512_maskz_permutex2var_epi8(kWordsOfBlueGreen, front, odd_blue_green_, back);
    const __m512i r_even = _mm512_maskz_permutex2var_epi8(kWordOfRed, front, even_red_, back);
    const __m512i r_odd = _mm512_maskz_permutex2var_epi8(kWordOfRed, front, odd_red_, back);
    const __m512i bg_sum = _mm512_add_epi16(bg_even, bg_odd);
    const __m512i r_sum = _mm512_add_epi16(r_even, r_odd);

    // Each value below is its byte times 2^shift plus a fraction, and below
    // 2^(shift + 8): shifts and masks put the byte in place in its slot.
    const __m512i y0 = luma_.Apply(bg_even, r_even);
    const __m512i y1 = luma_.Apply(bg_odd, r_odd);
    const __m512i cb = cb_.Apply(bg_sum, r_sum);
    const __m512i cr = cr_.Apply(bg_sum, r_sum);
    constexpr int kOrMasked = 0xF8;  // a | (b & c)
    __m512i group = _mm512_srli_epi32(cb, fp::kChromaShift);
    group = _mm512_ternarylogic_epi32(group, _mm512_srli_epi32(y0, fp::kLumaShift - 8),
                                      _mm512_set1_epi32(0xFF00), kOrMasked);
    group = _mm512_ternarylogic_epi32(group, cr, _mm512_set1_epi32(0xFF0000), kOrMasked);
    group = _mm512_ternarylogic_epi32(group, _mm512_slli_epi32(y1, 24 - fp::kLumaShift),
                                      _mm512_set1_epi32(static_cast<std::int32_t>(0xFF000000U)), kOrMasked);
    return _mm512_max_epu8(_mm512_min_epu8(group, upper_), lower_);
  }

 private:
  __m512i even_blue_green_;
  __m512i odd_blue_green_;
  __m512i even_red_;
  __m512i odd_red_;
  Weights luma_;
  Weights cb_;
  Weights cr_;
  __m512i upper_;
  __m512i lower_;
};

static_assert(fp::kChromaShift == 16, "Cr's byte is taken in place, bits 16..23 of its sum");

}  // namespace

void ConvertRow422_AVX512(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width) {
  const Converter converter;
  std::int32_t x = 0;
  for (; width - x >= kPixels; x += kPixels, bgr += 3 * kPixels, dst += 2 * kPixels) {
    const __m512i front = _mm512_loadu_si512(bgr);
    const __m512i back =
        _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgr + 64)));
    _mm512_storeu_si512(dst, converter.Convert(front, back));
  }
  const std::int64_t pair_pixels = (std::int64_t{width} - x) & ~std::int64_t{1};
  if (pair_pixels > 0) {
    const __m512i front = _mm512_maskz_loadu_epi8(FirstBits(3 * pair_pixels), bgr);
    const __m512i back = _mm512_maskz_loadu_epi8(FirstBits(3 * pair_pixels - 64), bgr + 64);
    _mm512_mask_storeu_epi8(dst, FirstBits(2 * pair_pixels), converter.Convert(front, back));
  }
}

void SplitRow_AVX512(const std::uint8_t* bgra, std::uint8_t* bgr, std::uint8_t* alpha, std::int32_t width) {
  const __m512i front_colours = Load(kColoursFront);
  const __m512i back_colours = Load(kColoursBack);
  const __m512i alphas = Load(kAlphas);
  std::int32_t x = 0;
  for (; width - x >= kPixels; x += kPixels, bgra += 4 * kPixels, bgr += 3 * kPixels, alpha += kPixels) {
    const __m512i first = _mm512_loadu_si512(bgra);
    const __m512i second = _mm512_loadu_si512(bgra + 64);
    _mm512_storeu_si512(bgr, _mm512_permutex2var_epi8(first, front_colours, second));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bgr + 64),
                        _mm512_castsi512_si256(_mm512_permutex2var_epi8(first, back_colours, second)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(alpha),
                        _mm512_castsi512_si256(_mm512_permutex2var_epi8(first, alphas, second)));
  }
  const std::int64_t pixels = std::int64_t{width} - x;
  if (pixels > 0) {
    const __m512i first = _mm512_maskz_loadu_epi8(FirstBits(4 * pixels), bgra);
    const __m512i second = _mm512_maskz_loadu_epi8(FirstBits(4 * pixels - 64), bgra + 64);
    _mm512_mask_storeu_epi8(bgr, FirstBits(3 * pixels),
                            _mm512_permutex2var_epi8(first, front_colours, second));
    _mm512_mask_storeu_epi8(bgr + 64, FirstBits(3 * pixels - 64),
                            _mm512_permutex2var_epi8(first, back_colours, second));
    _mm512_mask_storeu_epi8(alpha, FirstBits(pixels), _mm512_permutex2var_epi8(first, alphas, second));
  }
}

}  // namespace wirlo
