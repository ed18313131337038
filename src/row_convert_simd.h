// The row converter for 128-bit lanes, from packed blue-green-red, for any
// x86 vector width; the SSSE3 rows are its one user now that the AVX2 rows
// read the host's pixels (row_avx2_family.h). `Ops` wraps the instructions
// of one instruction set; each lane of its vectors handles eight pixels on
// its own, so the kernel never moves data across lanes. Included only by the
// files compiled for those instruction sets, and only with an `Ops` local to
// that file, so that no instantiation is shared between them.
#ifndef WIRLOKZD_ROW_CONVERT_SIMD_H
#define WIRLOKZD_ROW_CONVERT_SIMD_H

#include <cstdint>

#include "row_fixed_point.h"
#include "row_kernels.h"

namespace wirlo::simd {

// pshufb patterns, one lane's worth. The low load holds pixels 0..3 of the
// lane's eight at bytes 0..11; the high load starts 8 bytes further, so it
// holds pixels 4..7 at bytes 4..15 without reading past pixel 7. Each
// pattern widens bytes into 16-bit words: blue and green of a pixel share a
// 32-bit slot, red sits alone in the same slot of another vector.
inline constexpr std::uint8_t kZero = 0x80;
inline constexpr std::uint8_t kBlueGreenLow[16] = {0, kZero, 1, kZero, 3, kZero, 4,  kZero,
                                                   6, kZero, 7, kZero, 9, kZero, 10, kZero};
inline constexpr std::uint8_t kRedLow[16] = {2, kZero, kZero, kZero, 5,  kZero, kZero, kZero,
                                             8, kZero, kZero, kZero, 11, kZero, kZero, kZero};
inline constexpr std::uint8_t kBlueGreenHigh[16] = {4,  kZero, 5,  kZero, 7,  kZero, 8,  kZero,
                                                    10, kZero, 11, kZero, 13, kZero, 14, kZero};
inline constexpr std::uint8_t kRedHigh[16] = {6,  kZero, kZero, kZero, 9,  kZero, kZero, kZero,
                                              12, kZero, kZero, kZero, 15, kZero, kZero, kZero};

// One quantity's multipliers: for slots holding (blue, green) words and for
// slots holding (red, 0), high and low parts, and the offset's high part.
template <class Ops>
struct Weights {
  using Vec = typename Ops::Vec;
  Vec blue_green_high;
  Vec red_high;
  Vec blue_green_low;
  Vec red_low;
  Vec offset_high;

  Weights(fixed_point::Coefficient blue, fixed_point::Coefficient green, fixed_point::Coefficient red,
          std::int32_t offset)
      : blue_green_high(Words(blue.high, green.high)),
        red_high(Words(red.high, 0)),
        blue_green_low(Words(blue.low, green.low)),
        red_low(Words(red.low, 0)),
        offset_high(Ops::Broadcast32(offset)) {}

  // One value per 32-bit slot: the floor, not yet clamped (row_fixed_point.h).
  template <int kShift>
  Vec Apply(Vec blue_green, Vec red) const {
    const Vec high =
        Ops::Add32(Ops::MultiplyAdd(blue_green, blue_green_high), Ops::MultiplyAdd(red, red_high));
    const Vec low = Ops::Add32(Ops::MultiplyAdd(blue_green, blue_green_low), Ops::MultiplyAdd(red, red_low));
    const Vec sum =
        Ops::Add32(Ops::Add32(high, offset_high), Ops::template ShiftRight32<fixed_point::kLowBits>(low));
    return Ops::template ShiftRight32<kShift>(sum);
  }

 private:
  // Multipliers of the low and the high word of every 32-bit slot.
  static Vec Words(std::int32_t low_word, std::int32_t high_word) {
    return Ops::Broadcast32(fixed_point::WordPair(low_word, high_word));
  }
};

template <class Ops>
void ConvertRow422(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width) {
  namespace fp = fixed_point;
  using Vec = typename Ops::Vec;
  constexpr std::int32_t kPixels = 8 * Ops::kLanes;

  const Vec blue_green_low = Ops::Pattern(kBlueGreenLow);
  const Vec red_low = Ops::Pattern(kRedLow);
  const Vec blue_green_high = Ops::Pattern(kBlueGreenHigh);
  const Vec red_high = Ops::Pattern(kRedHigh);
  // After packing, bytes alternate chroma and luma.
  const Vec upper = Ops::Broadcast32(fp::kUpperBoundsPacked);
  const Vec lower = Ops::Broadcast32(0x01010101 * fp::kLowerBound);
  const Weights<Ops> luma(fp::kLumaBlue, fp::kLumaGreen, fp::kLumaRed, fp::kLumaOffsetHigh);
  const Weights<Ops> cb(fp::kCbBlue, fp::kCbGreen, fp::kCbRed, fp::kChromaOffsetHigh);
  const Weights<Ops> cr(fp::kCrBlue, fp::kCrGreen, fp::kCrRed, fp::kChromaOffsetHigh);

  std::int32_t x = 0;
  for (; width - x >= kPixels; x += kPixels, bgr += 3 * kPixels, dst += 2 * kPixels) {
    const Vec first = Ops::LoadLow(bgr);
    const Vec second = Ops::LoadHigh(bgr);
    const Vec bg0 = Ops::Shuffle(first, blue_green_low);
    const Vec r0 = Ops::Shuffle(first, red_low);
    const Vec bg1 = Ops::Shuffle(second, blue_green_high);
    const Vec r1 = Ops::Shuffle(second, red_high);

    // Luma words of pixels 0..7 in order.
    const Vec y = Ops::PackWords(luma.template Apply<fp::kLumaShift>(bg0, r0),
                                 luma.template Apply<fp::kLumaShift>(bg1, r1));

    // Pair sums, pair k in slot k; words stay below 2^9.
    const Vec bg_sum = Ops::Add16(Ops::EvenSlots(bg0, bg1), Ops::OddSlots(bg0, bg1));
    const Vec r_sum = Ops::Add16(Ops::EvenSlots(r0, r1), Ops::OddSlots(r0, r1));
    // Cb in the low word of each pair's slot, Cr in the high one.
    const Vec chroma =
        Ops::Or(cb.template Apply<fp::kChromaShift>(bg_sum, r_sum),
                Ops::template ShiftLeft32<16>(cr.template Apply<fp::kChromaShift>(bg_sum, r_sum)));

    const Vec packed =
        Ops::PackBytes(Ops::InterleaveLowWords(chroma, y), Ops::InterleaveHighWords(chroma, y));
    Ops::Store(dst, Ops::MaxBytes(Ops::MinBytes(packed, upper), lower));
  }
  ConvertRow422_C(dst, bgr, width - x);
}

}  // namespace wirlo::simd

#endif  // WIRLOKZD_ROW_CONVERT_SIMD_H
