// ConvertLine422's arithmetic in 32-bit integers, exact to the byte, for the
// row converters. Everything here is evaluated at compile time, so files
// compiled for other instruction sets include it without emitting code that
// another file might end up linking to.
#ifndef WIRLOKZD_ROW_FIXED_POINT_H
#define WIRLOKZD_ROW_FIXED_POINT_H

#include <cstdint>

#include "line_converter.h"

namespace wirlo::fixed_point {

// Every constant is a single-precision value, hence a dyadic rational: scaled
// by 2^27 each luma constant is an integer, and so is each chroma constant
// scaled by 2^28 once the pair's factor of one half is taken in. A luma
// value times 2^27 (chroma times 2^28) is then an exact integer sum S, and
// the byte is the floor of S over that power, clamped.
//
// S needs up to 36 bits. Each constant is split as high * 2^12 + low with
// 0 <= low < 2^12 and high within 16 bits, so that both halves go through
// 16-bit multiply-adds into 32-bit sums: with H and L the sums of samples
// times highs and lows, and the offset a multiple of 2^12 (O * 2^12),
//   floor(S / 2^(12 + shift)) = (H + O + (L >> 12)) >> shift,
// since dropping L's low bits first cannot change a floor taken later.
constexpr int kLowBits = 12;
// The value of one unit of a high part, for a split at `low_bits`.
constexpr std::int64_t LowUnit(int low_bits) { return std::int64_t{1} << low_bits; }
constexpr std::int64_t kLowUnit = LowUnit(kLowBits);
constexpr int kLumaScaleBits = 27;
constexpr int kChromaScaleBits = 28;
constexpr int kLumaShift = kLumaScaleBits - kLowBits;
constexpr int kChromaShift = kChromaScaleBits - kLowBits;

struct Coefficient {
  std::int32_t high;
  std::int32_t low;
};

constexpr double PowerOfTwo(int bits) { return static_cast<double>(std::int64_t{1} << bits); }

constexpr std::int64_t Scaled(double value, int bits) {
  return static_cast<std::int64_t>(value * PowerOfTwo(bits));
}

// Scaling by a power of two is exact in double, so this holds exactly when
// the scaled constant has no fraction left for the cast to drop.
constexpr bool ScalesToInteger(double value, int bits) {
  return static_cast<double>(Scaled(value, bits)) == value * PowerOfTwo(bits);
}

constexpr Coefficient Split(double value, int bits, int low_bits = kLowBits) {
  const std::int64_t unit = LowUnit(low_bits);
  const std::int64_t scaled = Scaled(value, bits);
  const std::int64_t low = (scaled % unit + unit) % unit;
  return {static_cast<std::int32_t>((scaled - low) / unit), static_cast<std::int32_t>(low)};
}

constexpr bool FitsMultiplyAdd(Coefficient c) { return c.high >= -32768 && c.high <= 32767; }

// The offsets' high parts; their low parts are zero.
constexpr std::int32_t OffsetHigh(double value, int bits, int low_bits = kLowBits) {
  return static_cast<std::int32_t>(Scaled(value, bits) >> low_bits);
}
constexpr bool OffsetSplitsEvenly(double value, int bits, int low_bits = kLowBits) {
  return Scaled(value, bits) % LowUnit(low_bits) == 0;
}

namespace sr = studio_range;

static_assert(sr::kPairFactor == 0.5, "the chroma scale takes the pair's factor as one half");

// Luma on single samples (0..255); chroma on the pair's sums (0..510), with
// the factor of one half folded into the constants.
constexpr Coefficient kLumaBlue = Split(sr::kLumaBlue, kLumaScaleBits);
constexpr Coefficient kLumaGreen = Split(sr::kLumaGreen, kLumaScaleBits);
constexpr Coefficient kLumaRed = Split(sr::kLumaRed, kLumaScaleBits);
constexpr Coefficient kCbBlue = Split(sr::kPairFactor * sr::kCbBlueCrRed, kChromaScaleBits);
constexpr Coefficient kCbGreen = Split(sr::kPairFactor * sr::kCbGreen, kChromaScaleBits);
constexpr Coefficient kCbRed = Split(sr::kPairFactor * sr::kCbRed, kChromaScaleBits);
constexpr Coefficient kCrBlue = Split(sr::kPairFactor * sr::kCrBlue, kChromaScaleBits);
constexpr Coefficient kCrGreen = Split(sr::kPairFactor * sr::kCrGreen, kChromaScaleBits);
constexpr Coefficient kCrRed = Split(sr::kPairFactor * sr::kCbBlueCrRed, kChromaScaleBits);
constexpr std::int32_t kLumaOffsetHigh = OffsetHigh(sr::kLumaOffset, kLumaScaleBits);
constexpr std::int32_t kChromaOffsetHigh = OffsetHigh(sr::kChromaOffset, kChromaScaleBits);

constexpr std::int32_t kLowerBound = static_cast<std::int32_t>(sr::kLowerBound);
constexpr std::int32_t kLumaUpperBound = static_cast<std::int32_t>(sr::kLumaUpperBound);
constexpr std::int32_t kChromaUpperBound = static_cast<std::int32_t>(sr::kChromaUpperBound);

static_assert(ScalesToInteger(sr::kLumaBlue, kLumaScaleBits) &&
                  ScalesToInteger(sr::kLumaGreen, kLumaScaleBits) &&
                  ScalesToInteger(sr::kLumaRed, kLumaScaleBits),
              "a luma constant is not a multiple of 2^-27");
static_assert(ScalesToInteger(sr::kPairFactor * sr::kCbBlueCrRed, kChromaScaleBits) &&
                  ScalesToInteger(sr::kPairFactor * sr::kCbGreen, kChromaScaleBits) &&
                  ScalesToInteger(sr::kPairFactor * sr::kCbRed, kChromaScaleBits) &&
                  ScalesToInteger(sr::kPairFactor * sr::kCrGreen, kChromaScaleBits) &&
                  ScalesToInteger(sr::kPairFactor * sr::kCrBlue, kChromaScaleBits),
              "a chroma constant is not a multiple of 2^-28");
static_assert(OffsetSplitsEvenly(sr::kLumaOffset, kLumaScaleBits) &&
                  OffsetSplitsEvenly(sr::kChromaOffset, kChromaScaleBits),
              "an offset has a low part");
static_assert(FitsMultiplyAdd(kLumaBlue) && FitsMultiplyAdd(kLumaGreen) && FitsMultiplyAdd(kLumaRed) &&
                  FitsMultiplyAdd(kCbBlue) && FitsMultiplyAdd(kCbGreen) && FitsMultiplyAdd(kCbRed) &&
                  FitsMultiplyAdd(kCrBlue) && FitsMultiplyAdd(kCrGreen) && FitsMultiplyAdd(kCrRed),
              "a high part does not fit 16 bits");
// The bounds are whole numbers, so clamping after the floor equals clamping
// before it.
static_assert(kLowerBound == sr::kLowerBound && kLumaUpperBound == sr::kLumaUpperBound &&
                  kChromaUpperBound == sr::kChromaUpperBound,
              "a bound has a fraction");

// No 32-bit sum can overflow: the largest magnitudes the samples can drive
// H and L to, with the offset, stay below 2^31.
constexpr std::int64_t Magnitude(std::int32_t v) { return v < 0 ? -std::int64_t{v} : v; }
constexpr std::int64_t WorstHigh(Coefficient a, Coefficient b, Coefficient c, std::int64_t sample_max,
                                 std::int32_t offset) {
  return (Magnitude(a.high) + Magnitude(b.high) + Magnitude(c.high)) * sample_max + Magnitude(offset);
}
constexpr std::int64_t kInt32Limit = std::int64_t{1} << 31;
static_assert(WorstHigh(kLumaBlue, kLumaGreen, kLumaRed, 255, kLumaOffsetHigh) < kInt32Limit &&
                  WorstHigh(kCbBlue, kCbGreen, kCbRed, 510, kChromaOffsetHigh) < kInt32Limit &&
                  WorstHigh(kCrBlue, kCrGreen, kCrRed, 510, kChromaOffsetHigh) < kInt32Limit &&
                  3 * (kLowUnit - 1) * 510 < kInt32Limit,
              "a 32-bit sum could overflow");

// The least and the most a scaled sum S can be, over every sample value.
struct Extent {
  std::int64_t least;
  std::int64_t most;
};
constexpr std::int64_t Whole(Coefficient c, int low_bits = kLowBits) {
  return std::int64_t{c.high} * LowUnit(low_bits) + c.low;
}
constexpr std::int64_t Least(Coefficient c, std::int64_t sample_max) {
  return Whole(c) < 0 ? Whole(c) * sample_max : 0;
}
constexpr std::int64_t Most(Coefficient c, std::int64_t sample_max) {
  return Whole(c) > 0 ? Whole(c) * sample_max : 0;
}
constexpr Extent SumExtent(Coefficient a, Coefficient b, Coefficient c, std::int64_t sample_max,
                           std::int32_t offset) {
  const std::int64_t base = std::int64_t{offset} * kLowUnit;
  return {base + Least(a, sample_max) + Least(b, sample_max) + Least(c, sample_max),
          base + Most(a, sample_max) + Most(b, sample_max) + Most(c, sample_max)};
}
constexpr Extent kLumaExtent = SumExtent(kLumaBlue, kLumaGreen, kLumaRed, 255, kLumaOffsetHigh);
constexpr Extent kCbExtent = SumExtent(kCbBlue, kCbGreen, kCbRed, 510, kChromaOffsetHigh);
constexpr Extent kCrExtent = SumExtent(kCrBlue, kCrGreen, kCrRed, 510, kChromaOffsetHigh);

// Before clamping, every value lies in [0, 256): the vector rows rely on it
// to pack values into words and bytes, and to set Cb and Cr side by side in
// one 32-bit slot, without saturation or carries getting in ahead of the
// clamp.
constexpr bool WithinByte(Extent sum, int scale_bits) {
  return sum.least >= 0 && (sum.most >> scale_bits) < 256;
}
static_assert(WithinByte(kLumaExtent, kLumaScaleBits) && WithinByte(kCbExtent, kChromaScaleBits) &&
                  WithinByte(kCrExtent, kChromaScaleBits),
              "a value can leave [0, 256) before clamping");

// With these constants the clamps never bind: the darkest and the brightest
// colours, and the most saturated pair sums, floor to values within the
// bounds. The rows that convert straight from the host line leave the
// clamps out on that account.
constexpr bool WithinBounds(Extent sum, int scale_bits, std::int32_t upper) {
  return (sum.least >> scale_bits) >= kLowerBound && (sum.most >> scale_bits) <= upper;
}
inline constexpr bool kClampsNeverBind = WithinBounds(kLumaExtent, kLumaScaleBits, kLumaUpperBound) &&
                                         WithinBounds(kCbExtent, kChromaScaleBits, kChromaUpperBound) &&
                                         WithinBounds(kCrExtent, kChromaScaleBits, kChromaUpperBound);

// A second split of the same constants, for rows that take luma and chroma
// from the same bits of their sums, 16 to 23, so that one blend sets a
// pixel's two bytes side by side. Both highs are then at a scale of 2^16:
// chroma keeps its split, and luma splits at 2^11 instead of 2^12. The
// argument above holds for any split point. Green's luma high no longer
// fits 16 bits, so it goes in two halves onto two copies of the green
// sample, which the multiply-adds sum.
constexpr int kAlignedValueShift = 16;
constexpr int kAlignedLumaLowBits = kLumaScaleBits - kAlignedValueShift;
constexpr Coefficient kAlignedLumaBlue = Split(sr::kLumaBlue, kLumaScaleBits, kAlignedLumaLowBits);
constexpr Coefficient kAlignedLumaGreen = Split(sr::kLumaGreen, kLumaScaleBits, kAlignedLumaLowBits);
constexpr Coefficient kAlignedLumaRed = Split(sr::kLumaRed, kLumaScaleBits, kAlignedLumaLowBits);
constexpr std::int32_t kAlignedLumaGreenHighFirst = kAlignedLumaGreen.high / 2;
constexpr std::int32_t kAlignedLumaGreenHighSecond = kAlignedLumaGreen.high - kAlignedLumaGreenHighFirst;
constexpr std::int32_t kAlignedLumaOffsetHigh =
    OffsetHigh(sr::kLumaOffset, kLumaScaleBits, kAlignedLumaLowBits);

static_assert(kChromaShift == kAlignedValueShift, "chroma's value is not in bits 16..23 of its sum");
static_assert(OffsetSplitsEvenly(sr::kLumaOffset, kLumaScaleBits, kAlignedLumaLowBits),
              "the luma offset has a low part");
static_assert(FitsMultiplyAdd(kAlignedLumaBlue) && FitsMultiplyAdd(kAlignedLumaRed) &&
                  FitsMultiplyAdd({kAlignedLumaGreenHighFirst, 0}) &&
                  FitsMultiplyAdd({kAlignedLumaGreenHighSecond, 0}),
              "an aligned luma high part does not fit 16 bits");
static_assert(WorstHigh(kAlignedLumaBlue, kAlignedLumaGreen, kAlignedLumaRed, 255, kAlignedLumaOffsetHigh) <
                      kInt32Limit &&
                  3 * (LowUnit(kAlignedLumaLowBits) - 1) * 255 < kInt32Limit,
              "an aligned luma sum could overflow");
static_assert(Whole(kAlignedLumaBlue, kAlignedLumaLowBits) == Whole(kLumaBlue) &&
                  Whole(kAlignedLumaGreen, kAlignedLumaLowBits) == Whole(kLumaGreen) &&
                  Whole(kAlignedLumaRed, kAlignedLumaLowBits) == Whole(kLumaRed),
              "the aligned split gives other constants");

// A 32-bit slot holding two 16-bit words, for multiply-adds that take a
// (low, high) pair of samples per slot.
constexpr std::int32_t WordPair(std::int32_t low_word, std::int32_t high_word) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(high_word) << 16) |
                                   (static_cast<std::uint32_t>(low_word) & 0xFFFFU));
}
// One quantity's multipliers as word pairs, for rows that hold each pixel's
// samples as (blue, red) and (green, green) or (green, any) words of a
// 32-bit slot: high and low parts, and the offset's high part.
struct SlotWeights {
  std::int32_t blue_red_high;
  std::int32_t green_high;
  std::int32_t blue_red_low;
  std::int32_t green_low;
  std::int32_t offset_high;
};
// Luma at the aligned split, green's high part in its two halves.
constexpr SlotWeights kAlignedLumaSlots = {WordPair(kAlignedLumaBlue.high, kAlignedLumaRed.high),
                                           WordPair(kAlignedLumaGreenHighFirst, kAlignedLumaGreenHighSecond),
                                           WordPair(kAlignedLumaBlue.low, kAlignedLumaRed.low),
                                           WordPair(kAlignedLumaGreen.low, 0), kAlignedLumaOffsetHigh};
// Chroma on pair sums, with the greens of the pair weighted alike.
constexpr SlotWeights ChromaSlots(Coefficient blue, Coefficient green, Coefficient red) {
  return {WordPair(blue.high, red.high), WordPair(green.high, green.high), WordPair(blue.low, red.low),
          WordPair(green.low, green.low), kChromaOffsetHigh};
}
constexpr SlotWeights kCbSlots = ChromaSlots(kCbBlue, kCbGreen, kCbRed);
constexpr SlotWeights kCrSlots = ChromaSlots(kCrBlue, kCrGreen, kCrRed);
// For (blue, red) and (green, any) words: the green weight on the first
// word only. Luma on single samples at the first split, and chroma on the
// pair sums of all three samples.
constexpr SlotWeights GreenFirstSlots(Coefficient blue, Coefficient green, Coefficient red,
                                      std::int32_t offset_high) {
  return {WordPair(blue.high, red.high), WordPair(green.high, 0), WordPair(blue.low, red.low),
          WordPair(green.low, 0), offset_high};
}
constexpr SlotWeights kLumaSlots = GreenFirstSlots(kLumaBlue, kLumaGreen, kLumaRed, kLumaOffsetHigh);
constexpr SlotWeights kCbPairSumSlots = GreenFirstSlots(kCbBlue, kCbGreen, kCbRed, kChromaOffsetHigh);
constexpr SlotWeights kCrPairSumSlots = GreenFirstSlots(kCrBlue, kCrGreen, kCrRed, kChromaOffsetHigh);

// The upper bounds of packed output bytes, which alternate chroma and luma.
constexpr std::int32_t kUpperBoundsPacked = static_cast<std::int32_t>(
    0x00010001U * static_cast<std::uint32_t>(kChromaUpperBound | kLumaUpperBound << 8));

}  // namespace wirlo::fixed_point

#endif  // WIRLOKZD_ROW_FIXED_POINT_H
