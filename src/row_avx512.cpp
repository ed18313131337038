// The row functions for AVX-512 with byte permutes (VBMI) and dot products
// (VNNI). Compiled with those flags; nothing here may be called unless the
// CPU has been asked first.
//
// The arithmetic is the AVX2 rows' (row_avx2_family.h) on registers twice
// as wide: sixteen pixels sit in 32-bit slots, one per pixel, as word pairs
// that the dot products take as they are, (blue, red) by a mask and (green,
// green) of the pixel and of its pair by byte shuffles; luma and chroma both
// end up in bits 16..23 of their sums. Where AVX2 needs a blend, a pack and
// a lane fix-up, one two-register byte permute here takes the chroma and
// luma bytes of sixteen pixels straight into UYVY order, and another the
// alphas of 32 host pixels. The field line converts straight from the host
// pixels; packed blue-green-red is first permuted into pixel slots. Tails
// use masked loads and stores, which neither touch nor fault on bytes
// outside the row. In 32-bit code the field line is written out in
// assembly, laid out for 8 vector registers and arranged otherwise: luma in
// bits 15..22, the greens by a shift (FullSteps, below).
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "row_fixed_point.h"
#include "row_kernels.h"

namespace wirlo {
namespace {

namespace fp = fixed_point;

static_assert(fp::kClampsNeverBind, "the rows below leave the clamps out");
static_assert(fp::kAlignedValueShift == 16, "the permutes take each value from byte 2 of its sum");

constexpr std::int32_t kPixels = 32;  // a step: two registers of pixel slots
constexpr std::int32_t kHalf = 16;    // pixels per register
using Indices = std::array<std::uint8_t, 64>;

__m512i Load(const Indices& bytes) { return _mm512_loadu_si512(bytes.data()); }

// The first `count` bits set (none for count <= 0).
__mmask64 FirstBits(std::int64_t count) {
  return count <= 0 ? 0 : (count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1);
}

// Byte shuffles within each 128-bit lane: the pixel's green (byte 1 of its
// slot) as both words of the slot, or the greens of the pixel's pair.
constexpr Indices GreenWords(bool of_pair) {
  Indices indices{};
  for (int slot = 0; slot < 16; ++slot) {
    const int lane_slot = slot % 4;
    const int pair_first = lane_slot & ~1;
    for (int word = 0; word < 2; ++word) {
      const int source = of_pair ? pair_first + word : lane_slot;
      indices[4 * slot + 2 * word] = static_cast<std::uint8_t>(4 * source + 1);
      indices[4 * slot + 2 * word + 1] = 0x80;  // zero
    }
  }
  return indices;
}
constexpr Indices kGreenTwice = GreenWords(false);
constexpr Indices kGreenPair = GreenWords(true);

// UYVY of sixteen pixels from their chroma sums (first register) and luma
// sums (second): pixel j's bytes are byte 2 of slot j of each.
constexpr Indices UyvyBytes() {
  Indices indices{};
  for (int j = 0; j < kHalf; ++j) {
    indices[2 * j] = static_cast<std::uint8_t>(4 * j + 2);
    indices[2 * j + 1] = static_cast<std::uint8_t>(64 + 4 * j + 2);
  }
  return indices;
}
// The alphas of 32 host pixels from two registers, byte 3 of every slot.
constexpr Indices AlphaBytes() {
  Indices indices{};
  for (int p = 0; p < kPixels; ++p) {
    indices[p] = static_cast<std::uint8_t>(4 * p + 3);
  }
  return indices;
}
// Sixteen packed blue-green-red pixels into slots, from bytes `first` on of
// a 64-byte load; the slots' fourth bytes are never read.
constexpr Indices BgrSlots(int first) {
  Indices indices{};
  for (int p = 0; p < kHalf; ++p) {
    for (int c = 0; c < 3; ++c) {
      indices[4 * p + c] = static_cast<std::uint8_t>(first + 3 * p + c);
    }
  }
  return indices;
}
constexpr Indices kUyvyBytes = UyvyBytes();
constexpr Indices kAlphaBytes = AlphaBytes();
constexpr Indices kBgrFront = BgrSlots(0);
// The second sixteen pixels of a step, from a load 32 bytes in, so that no
// step reads past its 96 bytes.
constexpr int kBgrBackLoad = 32;
constexpr Indices kBgrBack = BgrSlots(3 * kHalf - kBgrBackLoad);

// The split's gathers from 128 bytes of BGRA: colour bytes 0..63 and
// 64..95 of the packed line (the alphas are kAlphaBytes).
constexpr Indices Colours(int first_byte) {
  Indices indices{};
  for (int i = 0; i < 64; ++i) {
    const int byte = first_byte + i;
    indices[i] = static_cast<std::uint8_t>(byte < 3 * kPixels ? 4 * (byte / 3) + byte % 3 : 0);
  }
  return indices;
}
constexpr Indices kColoursFront = Colours(0);
constexpr Indices kColoursBack = Colours(64);

// One quantity's multipliers for (blue, red) and (green, green) words, high
// and low parts, and the offset's high part.
struct Weights {
  __m512i blue_red_high;
  __m512i green_high;
  __m512i blue_red_low;
  __m512i green_low;
  __m512i offset_high;
};

class Converter {
 public:
  // 32 pixels in slots, sixteen in each register, into 64 bytes of UYVY.
  __m512i Convert(__m512i first, __m512i second) const {
    return _mm512_inserti64x4(Uyvy16(first), _mm512_castsi512_si256(Uyvy16(second)), 1);
  }

 private:
  // Even slots take `even`'s word pairs, odd slots `odd`'s.
  static Weights Alternating(const fp::SlotWeights& even, const fp::SlotWeights& odd) {
    const auto alternating = [](std::int32_t e, std::int32_t o) {
      return _mm512_set_epi32(o, e, o, e, o, e, o, e, o, e, o, e, o, e, o, e);
    };
    return {alternating(even.blue_red_high, odd.blue_red_high), alternating(even.green_high, odd.green_high),
            alternating(even.blue_red_low, odd.blue_red_low), alternating(even.green_low, odd.green_low),
            alternating(even.offset_high, odd.offset_high)};
  }

  // H + O + (L >> low_bits) of row_fixed_point.h, per slot; nonnegative,
  // the value in bits 16..23.
  template <int kLowBits>
  static __m512i ScaledSum(const Weights& w, __m512i blue_red, __m512i green) {
    const __m512i high = _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(w.offset_high, blue_red, w.blue_red_high),
                                             green, w.green_high);
    const __m512i low = _mm512_dpwssd_epi32(_mm512_madd_epi16(blue_red, w.blue_red_low), green, w.green_low);
    return _mm512_add_epi32(high, _mm512_srli_epi32(low, kLowBits));
  }

  // Each (blue, red) slot plus the other slot of its pixel pair.
  static __m512i PairSums(__m512i words) {
    return _mm512_add_epi16(words, _mm512_shuffle_epi32(words, _MM_PERM_CDAB));
  }

  // UYVY of sixteen pixels in slots, in the low 32 bytes.
  __m512i Uyvy16(__m512i pixels) const {
    const __m512i blue_red = _mm512_and_si512(pixels, low_bytes_);
    const __m512i luma =
        ScaledSum<fp::kAlignedLumaLowBits>(luma_, blue_red, _mm512_shuffle_epi8(pixels, green_twice_));
    const __m512i chroma =
        ScaledSum<fp::kLowBits>(chroma_, PairSums(blue_red), _mm512_shuffle_epi8(pixels, green_pair_));
    return _mm512_permutex2var_epi8(chroma, uyvy_bytes_, luma);
  }

  Weights luma_ = Alternating(fp::kAlignedLumaSlots, fp::kAlignedLumaSlots);
  Weights chroma_ = Alternating(fp::kCbSlots, fp::kCrSlots);  // Cb's in even slots, Cr's in odd ones
  __m512i low_bytes_ = _mm512_set1_epi32(0x00FF00FF);
  __m512i green_twice_ = Load(kGreenTwice);
  __m512i green_pair_ = Load(kGreenPair);
  __m512i uyvy_bytes_ = Load(kUyvyBytes);
};

// Where a field line's full steps store: ordinary stores, or stores that
// bypass the cache, which need the video line 64-byte aligned and the alpha
// line 32-byte aligned.
struct CachedStores {
  static constexpr bool kStreaming = false;
  static void Video(std::uint8_t* video, __m512i bytes) { _mm512_storeu_si512(video, bytes); }
  static void Alpha(std::uint8_t* alpha, __m256i bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(alpha), bytes);
  }
};
struct StreamingStores {
  static constexpr bool kStreaming = true;
  static void Video(std::uint8_t* video, __m512i bytes) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(video), bytes);
  }
  static void Alpha(std::uint8_t* alpha, __m256i bytes) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(alpha), bytes);
  }
};

#if defined(__i386__)
// The even pixels of a step from its two registers (indices 16..31 are the
// second's slots), pair k in slot k, or with `odd` the odd ones.
constexpr std::array<std::int32_t, kHalf> PairPixels(bool odd) {
  std::array<std::int32_t, kHalf> indices{};
  for (int k = 0; k < kHalf; ++k) {
    indices[k] = 2 * k + (odd ? 1 : 0);
  }
  return indices;
}

// Byte masks over 64 bytes of 32-bit slots, one bit a byte: the bytes of
// each slot that `slot_bits` (4 bits) names.
constexpr std::uint64_t SlotBytes(std::uint64_t slot_bits) {
  std::uint64_t mask = 0;
  for (int slot = 0; slot < kHalf; ++slot) {
    mask |= slot_bits << (4 * slot);
  }
  return mask;
}

// The field line's steps for 32-bit code, written out as one loop. With 8
// vector registers the compiler keeps Converter's constants, widened to 64
// bytes, on the stack and spills the step's values besides. This loop keeps
// a step's values in the registers and reads few constants: every weight is
// the same in every 32-bit slot, so it is one 32-bit value broadcast, and
// all but one of luma's are read once for the even and the odd sum; the
// byte masks sit in mask registers. A dword permute takes the step's even
// pixels into one register and its odd pixels into another, so that slot k
// of both holds pair k. Masking gives
// the (blue, red) words and a shift the (green, alpha) ones, on which the
// green weight takes the first word only, so luma keeps the first split,
// its value in bits 15..22. Luma comes from the even and the odd register,
// chroma from their sums, and shifts and byte-masked moves set Cb, Y0, Cr
// and Y1 of pair k side by side. Each step's loads and permutes run while
// the step before it finishes, so that they are off the way of its
// arithmetic. The exhaustive tests of the 32-bit build hold the loop to the
// same bytes as every other variant.
struct alignas(64) StepConstants {
  Indices alpha_bytes = kAlphaBytes;
  std::array<std::int32_t, kHalf> even_pixels = PairPixels(false);
  std::array<std::int32_t, kHalf> odd_pixels = PairPixels(true);
  std::uint64_t blue_red_bytes = SlotBytes(0b0101);
  std::uint64_t byte_2 = SlotBytes(0b0100);
  std::uint64_t byte_3 = SlotBytes(0b1000);
  std::uint64_t bytes_1_and_3 = SlotBytes(0b1010);
  fp::SlotWeights luma = fp::kLumaSlots;
  fp::SlotWeights cb = fp::kCbPairSumSlots;
  fp::SlotWeights cr = fp::kCrPairSumSlots;
};
constexpr StepConstants kStepConstants{};

static_assert(fp::kLowBits == 12 && fp::kLumaShift == 15 && fp::kChromaShift == 16,
              "the loop writes its shifts out");
static_assert(fp::kCbPairSumSlots.offset_high == fp::kCrPairSumSlots.offset_high,
              "Cb and Cr share an offset");

// Laid out by hand: one instruction a line, in AT&T order (sources first,
// the destination last). A step's even and odd pixels arrive in zmm2 and
// zmm3; zmm6 holds the weight in hand. Mask registers: k1 the (blue, red)
// bytes, k2 byte 2, k3 byte 3, k4 bytes 1 and 3 of every slot.
// clang-format off
#define WIRLO_CONSTANT(name) "%c[" name "](%[k])"
// A weight: the quantity's offset plus its member's, since an asm statement
// takes at most 30 operands.
#define WIRLO_WEIGHT(quantity, member) "%c[" quantity "]+%c[" member "](%[k])"
#define WIRLO_WEIGHT_BROADCAST(quantity, member) WIRLO_WEIGHT(quantity, member) "%{1to16%}"
// The even and the odd luma sums, H + O + (L >> 12) of row_fixed_point.h,
// into zmm4 and zmm5: the (blue, red) words in zmm0 and zmm1, the (green,
// alpha) words in zmm2 and zmm3. A weight taken into zmm6 serves both; with
// no register left, the green low part is read for each.
#define WIRLO_LUMA_SUMS                                                                            \
  "vpbroadcastd " WIRLO_WEIGHT("luma", "offset_high") ", %%zmm4\n\t"                               \
  "vmovdqa64 %%zmm4, %%zmm5\n\t"                                                                   \
  "vpbroadcastd " WIRLO_WEIGHT("luma", "blue_red_high") ", %%zmm6\n\t"                             \
  "vpdpwssd %%zmm6, %%zmm0, %%zmm4\n\t"                                                            \
  "vpdpwssd %%zmm6, %%zmm1, %%zmm5\n\t"                                                            \
  "vpbroadcastd " WIRLO_WEIGHT("luma", "green_high") ", %%zmm6\n\t"                                \
  "vpdpwssd %%zmm6, %%zmm2, %%zmm4\n\t"                                                            \
  "vpdpwssd %%zmm6, %%zmm3, %%zmm5\n\t"                                                            \
  "vpbroadcastd " WIRLO_WEIGHT("luma", "blue_red_low") ", %%zmm6\n\t"                              \
  "vmovdqa64 %%zmm6, %%zmm7\n\t"                                                                   \
  "vpmaddwd %%zmm6, %%zmm0, %%zmm6\n\t"                                                            \
  "vpmaddwd %%zmm7, %%zmm1, %%zmm7\n\t"                                                            \
  "vpdpwssd " WIRLO_WEIGHT_BROADCAST("luma", "green_low") ", %%zmm2, %%zmm6\n\t"                   \
  "vpdpwssd " WIRLO_WEIGHT_BROADCAST("luma", "green_low") ", %%zmm3, %%zmm7\n\t"                   \
  "vpsrld $12, %%zmm6, %%zmm6\n\t"                                                                 \
  "vpsrld $12, %%zmm7, %%zmm7\n\t"                                                                 \
  "vpaddd %%zmm6, %%zmm4, %%zmm4\n\t"                                                              \
  "vpaddd %%zmm7, %%zmm5, %%zmm5\n\t"
// The high part of a chroma sum, H, of the weights `quantity` on the pairs'
// sums, (blue, red) in zmm0 and (green, alpha) in zmm2, added to `sum`; and
// the low part, L >> 12, into `low`.
#define WIRLO_CHROMA_HIGH(quantity, sum)                                                           \
  "vpdpwssd " WIRLO_WEIGHT_BROADCAST(quantity, "blue_red_high") ", %%zmm0, " sum "\n\t"            \
  "vpdpwssd " WIRLO_WEIGHT_BROADCAST(quantity, "green_high") ", %%zmm2, " sum "\n\t"
#define WIRLO_CHROMA_LOW(quantity, low)                                                            \
  "vpbroadcastd " WIRLO_WEIGHT(quantity, "blue_red_low") ", " low "\n\t"                           \
  "vpmaddwd " low ", %%zmm0, " low "\n\t"                                                          \
  "vpdpwssd " WIRLO_WEIGHT_BROADCAST(quantity, "green_low") ", %%zmm2, " low "\n\t"                \
  "vpsrld $12, " low ", " low "\n\t"
// A step's head, `bgra_offset` and `alpha_offset` bytes past the pointers:
// its host pixels' alphas stored, and its even and odd pixels into zmm2 and
// zmm3. The loop takes the next step's head before a step's last stores.
#define WIRLO_HEAD(alpha_store, bgra_offset, alpha_offset)                                         \
  "vmovdqu64 " bgra_offset "(%[bgra]), %%zmm0\n\t"                                                 \
  "vmovdqu64 " bgra_offset "+64(%[bgra]), %%zmm6\n\t"                                              \
  "vmovdqu64 " WIRLO_CONSTANT("alpha_bytes") ", %%zmm2\n\t"                                        \
  "vpermi2b %%zmm6, %%zmm0, %%zmm2\n\t"                                                            \
  alpha_store " %%ymm2, " alpha_offset "(%[alpha])\n\t"                                            \
  "vmovdqu64 " WIRLO_CONSTANT("even_pixels") ", %%zmm2\n\t"                                        \
  "vmovdqu64 " WIRLO_CONSTANT("odd_pixels") ", %%zmm3\n\t"                                         \
  "vpermi2d %%zmm6, %%zmm0, %%zmm2\n\t"                                                            \
  "vpermi2d %%zmm6, %%zmm0, %%zmm3\n\t"
// A step's sums from its even and odd pixels in zmm2 and zmm3: the lumas
// set in zmm4, Cb's sum in zmm1 and Cr's in zmm5.
#define WIRLO_SUMS                                                                                 \
  "vmovdqu8 %%zmm2, %%zmm0%{%%k1%}%{z%}\n\t"    /* (blue, red) words */                            \
  "vmovdqu8 %%zmm3, %%zmm1%{%%k1%}%{z%}\n\t"                                                       \
  "vpsrlw $8, %%zmm2, %%zmm2\n\t"               /* (green, alpha) words */                         \
  "vpsrlw $8, %%zmm3, %%zmm3\n\t"                                                                  \
  WIRLO_LUMA_SUMS                                                                                  \
  "vpsrld $7, %%zmm4, %%zmm4\n\t"               /* Y0 in byte 1 */                                 \
  "vpslld $9, %%zmm5, %%zmm5\n\t"                                                                  \
  "vmovdqu8 %%zmm5, %%zmm4%{%%k3%}\n\t"         /* Y1 in byte 3 */                                 \
  "vpaddw %%zmm1, %%zmm0, %%zmm0\n\t"           /* the pairs' sums */                              \
  "vpaddw %%zmm3, %%zmm2, %%zmm2\n\t"                                                              \
  "vpbroadcastd " WIRLO_WEIGHT("cb", "offset_high") ", %%zmm1\n\t" /* Cb's and Cr's */             \
  "vmovdqa64 %%zmm1, %%zmm5\n\t"                                                                   \
  WIRLO_CHROMA_HIGH("cb", "%%zmm1")                                                                \
  WIRLO_CHROMA_HIGH("cr", "%%zmm5")                                                                \
  WIRLO_CHROMA_LOW("cb", "%%zmm3")                                                                 \
  WIRLO_CHROMA_LOW("cr", "%%zmm6")                                                                 \
  "vpaddd %%zmm3, %%zmm1, %%zmm1\n\t"                                                              \
  "vpaddd %%zmm6, %%zmm5, %%zmm5\n\t"
// A step's UYVY stored, and the pointers moved past the step.
#define WIRLO_TAIL(video_store)                                                                    \
  "vpsrld $16, %%zmm1, %%zmm1\n\t"              /* Cb in byte 0 */                                 \
  "vmovdqu8 %%zmm4, %%zmm1%{%%k4%}\n\t"         /* the lumas in bytes 1 and 3 */                   \
  "vmovdqu8 %%zmm5, %%zmm1%{%%k2%}\n\t"         /* Cr in byte 2 */                                 \
  video_store " %%zmm1, (%[video])\n\t"                                                            \
  "add $128, %[bgra]\n\t"                                                                          \
  "add $64, %[video]\n\t"                                                                          \
  "add $32, %[alpha]\n\t"
#define WIRLO_LINE(video_store, alpha_store)                                                       \
  "kmovq " WIRLO_CONSTANT("blue_red_bytes") ", %%k1\n\t"                                           \
  "kmovq " WIRLO_CONSTANT("byte_2") ", %%k2\n\t"                                                   \
  "kmovq " WIRLO_CONSTANT("byte_3") ", %%k3\n\t"                                                   \
  "kmovq " WIRLO_CONSTANT("bytes_1_and_3") ", %%k4\n\t"                                            \
  WIRLO_HEAD(alpha_store, "0", "0")                                                                \
  "dec %[steps]\n\t"                                                                               \
  "jz 2f\n\t"                                                                                      \
  "1:\n\t"                                                                                         \
  WIRLO_SUMS                                                                                       \
  WIRLO_HEAD(alpha_store, "128", "32")                                                             \
  WIRLO_TAIL(video_store)                                                                          \
  "dec %[steps]\n\t"                                                                               \
  "jnz 1b\n\t"                                                                                     \
  "2:\n\t"                                                                                         \
  WIRLO_SUMS                                                                                       \
  WIRLO_TAIL(video_store)

#define WIRLO_OFFSET(name, member) [name] "i"(offsetof(StepConstants, member))
#define WIRLO_MEMBER(member) [member] "i"(offsetof(fp::SlotWeights, member))
#define WIRLO_LINE_OPERANDS                                                                        \
  : [bgra] "+r"(bgra), [video] "+r"(video), [alpha] "+r"(alpha), [steps] "+r"(steps)               \
  : [k] "r"(&kStepConstants),                                                                      \
    WIRLO_OFFSET(alpha_bytes, alpha_bytes), WIRLO_OFFSET(even_pixels, even_pixels),                \
    WIRLO_OFFSET(odd_pixels, odd_pixels), WIRLO_OFFSET(blue_red_bytes, blue_red_bytes),            \
    WIRLO_OFFSET(byte_2, byte_2), WIRLO_OFFSET(byte_3, byte_3),                                    \
    WIRLO_OFFSET(bytes_1_and_3, bytes_1_and_3),                                                    \
    WIRLO_OFFSET(luma, luma), WIRLO_OFFSET(cb, cb), WIRLO_OFFSET(cr, cr),                          \
    WIRLO_MEMBER(blue_red_high), WIRLO_MEMBER(green_high), WIRLO_MEMBER(blue_red_low),             \
    WIRLO_MEMBER(green_low), WIRLO_MEMBER(offset_high)                                             \
  : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "k1", "k2", "k3", "k4", "cc",  \
    "memory"

// clang-format on

// The line's full steps; moves the pointers past them.
template <class Stores>
void FullSteps(const std::uint8_t*& bgra, std::uint8_t*& video, std::uint8_t*& alpha, std::int32_t steps) {
  if (steps <= 0) {
    return;
  }
  if constexpr (Stores::kStreaming) {
    asm volatile(WIRLO_LINE("vmovntdq", "vmovntdq") WIRLO_LINE_OPERANDS);
  } else {
    asm volatile(WIRLO_LINE("vmovdqu64", "vmovdqu") WIRLO_LINE_OPERANDS);
  }
}

#undef WIRLO_LINE_OPERANDS
#undef WIRLO_MEMBER
#undef WIRLO_OFFSET
#undef WIRLO_LINE
#undef WIRLO_TAIL
#undef WIRLO_SUMS
#undef WIRLO_HEAD
#undef WIRLO_CHROMA_LOW
#undef WIRLO_CHROMA_HIGH
#undef WIRLO_LUMA_SUMS
#undef WIRLO_WEIGHT_BROADCAST
#undef WIRLO_WEIGHT
#undef WIRLO_CONSTANT
#endif

// The last pixels of a line, fewer than a step.
void FieldLineTail(const Converter& converter, const std::uint8_t* bgra, std::uint8_t* video,
                   std::uint8_t* alpha, std::int64_t pixels) {
  const __m512i first = _mm512_maskz_loadu_epi8(FirstBits(4 * pixels), bgra);
  const __m512i second = _mm512_maskz_loadu_epi8(FirstBits(4 * pixels - 64), bgra + 64);
  _mm512_mask_storeu_epi8(video, FirstBits(2 * (pixels & ~std::int64_t{1})),
                          converter.Convert(first, second));
  _mm512_mask_storeu_epi8(alpha, FirstBits(pixels),
                          _mm512_permutex2var_epi8(first, Load(kAlphaBytes), second));
}

template <class Stores>
void FieldLine(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha, std::int32_t width) {
#if defined(__i386__)
  // The tail's converter only where there is a tail: with 8 registers it
  // lives on the stack.
  const std::int32_t steps = width / kPixels;
  FullSteps<Stores>(bgra, video, alpha, steps);
  const std::int64_t rest = std::int64_t{width} - std::int64_t{steps} * kPixels;
  if (rest > 0) {
    FieldLineTail(Converter{}, bgra, video, alpha, rest);
  }
#else
  const Converter converter;
  std::int32_t x = 0;
  const __m512i alpha_bytes = Load(kAlphaBytes);
  for (; width - x >= kPixels; x += kPixels, bgra += 4 * kPixels, video += 2 * kPixels, alpha += kPixels) {
    const __m512i first = _mm512_loadu_si512(bgra);
    const __m512i second = _mm512_loadu_si512(bgra + 64);
    Stores::Video(video, converter.Convert(first, second));
    Stores::Alpha(alpha, _mm512_castsi512_si256(_mm512_permutex2var_epi8(first, alpha_bytes, second)));
  }
  if (width - x > 0) {
    FieldLineTail(converter, bgra, video, alpha, std::int64_t{width} - x);
  }
#endif
}

}  // namespace

void ConvertRow422_AVX512(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width) {
  const Converter converter;
  const __m512i front = Load(kBgrFront);
  const __m512i back = Load(kBgrBack);
  std::int32_t x = 0;
  for (; width - x >= kPixels; x += kPixels, bgr += 3 * kPixels, dst += 2 * kPixels) {
    const __m512i first = _mm512_permutexvar_epi8(front, _mm512_loadu_si512(bgr));
    const __m512i second = _mm512_permutexvar_epi8(back, _mm512_loadu_si512(bgr + kBgrBackLoad));
    _mm512_storeu_si512(dst, converter.Convert(first, second));
  }
  const std::int64_t pair_pixels = (std::int64_t{width} - x) & ~std::int64_t{1};
  if (pair_pixels > 0) {
    const __m512i first =
        _mm512_permutexvar_epi8(front, _mm512_maskz_loadu_epi8(FirstBits(3 * pair_pixels), bgr));
    const __m512i second = _mm512_permutexvar_epi8(
        back, _mm512_maskz_loadu_epi8(FirstBits(3 * pair_pixels - kBgrBackLoad), bgr + kBgrBackLoad));
    _mm512_mask_storeu_epi8(dst, FirstBits(2 * pair_pixels), converter.Convert(first, second));
  }
}

void FieldLine_AVX512(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha,
                      std::uint8_t* /*scratch*/, std::int32_t width) {
  FieldLine<CachedStores>(bgra, video, alpha, width);
}

void StreamingFieldLine_AVX512(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha,
                               std::uint8_t* /*scratch*/, std::int32_t width) {
  const bool aligned =
      (reinterpret_cast<std::uintptr_t>(video) % 64 | reinterpret_cast<std::uintptr_t>(alpha) % 32) == 0;
  if (!aligned) {
    FieldLine<CachedStores>(bgra, video, alpha, width);
    return;
  }
  FieldLine<StreamingStores>(bgra, video, alpha, width);
}

// Once a frame, not once a line: a fence waits for every streamed store
// still on its way to memory.
void EndStreaming_AVX512() { _mm_sfence(); }

void SplitRow_AVX512(const std::uint8_t* bgra, std::uint8_t* bgr, std::uint8_t* alpha, std::int32_t width) {
  const __m512i front_colours = Load(kColoursFront);
  const __m512i back_colours = Load(kColoursBack);
  const __m512i alphas = Load(kAlphaBytes);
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
