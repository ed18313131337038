#include "timing/picture_timing.h"

#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string_view>

#include "kzd_picture_defaults.h"
#include "support/digits.h"
#include "support/errors.h"

namespace kzd_tool {
namespace {

// 2147483647, the most a term may be, has 10 digits; StoreRatio refuses a
// larger value naming it.
constexpr std::size_t kMostDigits = 10;

Ratio Reduced(std::uint64_t num, std::uint64_t den) {
  const std::uint64_t divisor = std::gcd(num, den);
  return {num / divisor, den / divisor};
}

// "N/D" or "N:D" with both above 0, or "N" alone.
std::optional<Ratio> ParseFraction(std::string_view text) {
  const std::size_t split = text.find_first_of("/:");
  const auto num = Digits(text.substr(0, split), kMostDigits);
  const auto den = split == std::string_view::npos ? std::optional<unsigned long long>(1)
                                                   : Digits(text.substr(split + 1), kMostDigits);
  if (!num || !den || *num == 0 || *den == 0) {
    return std::nullopt;
  }
  return Reduced(*num, *den);
}

// A decimal such as 12.5; the NTSC rates written as decimals (29.97,
// 59.940, 119.88) are the exact thousand-over-1001 rates they stand for, as
// every video tool takes them.
std::optional<Ratio> ParseDecimal(std::string_view text) {
  // Rounded further than the others are.
  if (text == "23.98") {
    return Ratio{24000, 1001};
  }
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view fraction = text.substr(dot + 1);
  const auto whole = Digits(text.substr(0, dot), kMostDigits);
  const auto part = Digits(fraction, 6);
  if (!whole || !part) {
    return std::nullopt;
  }
  std::uint64_t den = 1;
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    den *= 10;
  }
  const std::uint64_t num = *whole * den + *part;
  if (num == 0) {
    return std::nullopt;
  }
  return NormalisedRate(Reduced(num, den));
}

// ffmpeg's names of the common rates.
std::optional<Ratio> NamedRate(std::string_view text) {
  if (text == "ntsc") {
    return Ratio{30000, 1001};
  }
  if (text == "pal") {
    return Ratio{25, 1};
  }
  if (text == "film") {
    return Ratio{24, 1};
  }
  if (text == "ntsc-film") {
    return Ratio{24000, 1001};
  }
  return std::nullopt;
}

std::optional<Ratio> ParseRate(const std::string& text) {
  if (const std::optional<Ratio> named = NamedRate(text)) {
    return named;
  }
  return text.find('.') != std::string::npos ? ParseDecimal(text) : ParseFraction(text);
}

// Video containers hold the terms as signed 32-bit numbers, as the writer
// library stores them; a decimal with many places may not fit.
void StoreRatio(const std::string& option, const std::string& text, Ratio ratio, std::uint32_t& num,
                std::uint32_t& den) {
  if (ratio.num > INT32_MAX || ratio.den > INT32_MAX) {
    throw UsageError(option + ": '" + text + "' is " + std::to_string(ratio.num) + "/" +
                     std::to_string(ratio.den) + ", whose terms do not fit 31 bits; give fewer decimals");
  }
  num = static_cast<std::uint32_t>(ratio.num);
  den = static_cast<std::uint32_t>(ratio.den);
}

// tt and bb as y4m spells them, tff and bff as ffmpeg does.
std::uint32_t ParseFieldOrder(const std::string& text) {
  if (text.empty()) {
    return KZD_FIELD_ORDER_UNSET;
  }
  if (text == "tt" || text == "tff") {
    return KZD_FIELD_ORDER_TOP_FIRST;
  }
  if (text == "bb" || text == "bff") {
    return KZD_FIELD_ORDER_BOTTOM_FIRST;
  }
  if (text == "progressive") {
    return KZD_FIELD_ORDER_PROGRESSIVE;
  }
  throw UsageError("--field-order: '" + text + "' is not tt (or tff), bb (or bff) or progressive");
}

FieldOrder StoredFieldOrder(std::uint32_t order) {
  switch (order) {
    case KZD_FIELD_ORDER_BOTTOM_FIRST:
      return FieldOrder::kBottomFirst;
    case KZD_FIELD_ORDER_PROGRESSIVE:
      return FieldOrder::kProgressive;
    default:
      // The even field comes first in every record.
      return FieldOrder::kTopFirst;
  }
}

}  // namespace

Ratio NormalisedRate(Ratio rate) {
  // Nearer than this to a thousand-over-1001 rate and further from every
  // whole rate: 24 is 1/1000 from 24000/1001, 59.94 a millionth from 60000/1001.
  constexpr double kNearness = 1e-4;
  if (rate.den == 0 || rate.num == 0 || rate.den == 1001) {
    return rate;
  }
  const double value = double(rate.num) / double(rate.den);
  const double thousands = std::round(value * 1001.0 / 1000.0);
  const double ntsc = thousands * 1000.0 / 1001.0;
  // A multiple of 1001 thousands is a whole rate, which stays as it is.
  if (thousands < 1 || std::fmod(thousands, 1001.0) == 0 || std::fabs(value - ntsc) > kNearness * ntsc) {
    return rate;
  }
  return Reduced(std::uint64_t(thousands) * 1000, 1001);
}

Ratio DefaultRate(std::int32_t width, std::int32_t height) {
  const KZDPictureTiming timing = kzd::DefaultTiming(width, height);
  return {timing.rate_num, timing.rate_den};
}

Ratio DefaultAspect(std::int32_t width, std::int32_t height) {
  const KZDPictureTiming timing = kzd::DefaultTiming(width, height);
  return {timing.sar_num, timing.sar_den};
}

KZDPictureTiming ParseTimingOptions(const std::string& rate, const std::string& aspect,
                                    const std::string& field_order) {
  KZDPictureTiming timing{};
  if (!rate.empty()) {
    const std::optional<Ratio> parsed = ParseRate(rate);
    if (!parsed) {
      throw UsageError("--rate: '" + rate +
                       "' is not a frame rate such as 25, 30000/1001, 29.97, ntsc, pal, film or ntsc-film");
    }
    StoreRatio("--rate", rate, *parsed, timing.rate_num, timing.rate_den);
  }
  if (!aspect.empty()) {
    const std::optional<Ratio> parsed = ParseFraction(aspect);
    if (!parsed || aspect.find_first_of(":/") == std::string::npos) {
      throw UsageError("--sar: '" + aspect + "' is not a pixel aspect ratio such as 10:11");
    }
    StoreRatio("--sar", aspect, *parsed, timing.sar_num, timing.sar_den);
  }
  timing.field_order = ParseFieldOrder(field_order);
  return timing;
}

PictureTiming Resolved(const KZDPictureTiming& timing, std::int32_t width, std::int32_t height) {
  const KZDPictureTiming full = kzd::TimingOrDefaults(timing, width, height);
  PictureTiming resolved;
  resolved.rate = Ratio{full.rate_num, full.rate_den};
  resolved.aspect = Ratio{full.sar_num, full.sar_den};
  resolved.field_order = StoredFieldOrder(full.field_order);
  return resolved;
}

std::string RateText(Ratio rate) {
  return std::to_string(rate.num) + (rate.den == 1 ? "" : "/" + std::to_string(rate.den));
}

std::string AspectText(Ratio aspect) { return std::to_string(aspect.num) + ":" + std::to_string(aspect.den); }

const char* FieldOrderText(FieldOrder order) {
  switch (order) {
    case FieldOrder::kBottomFirst:
      return "bb";
    case FieldOrder::kProgressive:
      return "progressive";
    case FieldOrder::kTopFirst:
      break;
  }
  return "tt";
}

}  // namespace kzd_tool
