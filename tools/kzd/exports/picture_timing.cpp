#include "exports/picture_timing.h"

#include <numeric>
#include <optional>
#include <string_view>

#include "picture_defaults.h"
#include "support/digits.h"
#include "support/errors.h"

namespace kzd_tool {
namespace {

constexpr std::size_t kMostDigits = 9;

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

// A decimal such as 12.5; the NTSC rates written as decimals are the exact
// thousand-over-1001 rates they stand for, as every video tool takes them.
std::optional<Ratio> ParseDecimal(std::string_view text) {
  if (text == "23.976" || text == "23.98") {
    return Ratio{24000, 1001};
  }
  if (text == "29.97") {
    return Ratio{30000, 1001};
  }
  if (text == "59.94") {
    return Ratio{60000, 1001};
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
  return Reduced(num, den);
}

FieldOrder ParseFieldOrder(const std::string& text) {
  if (text.empty() || text == "tt") {
    return FieldOrder::kTopFirst;
  }
  if (text == "bb") {
    return FieldOrder::kBottomFirst;
  }
  if (text == "progressive") {
    return FieldOrder::kProgressive;
  }
  throw UsageError("--field-order: '" + text + "' is not tt, bb or progressive");
}

}  // namespace

Ratio DefaultRate(std::int32_t width, std::int32_t height) {
  const KZDPictureTiming timing = kzd::DefaultTiming(width, height);
  return {timing.rate_num, timing.rate_den};
}

Ratio DefaultAspect(std::int32_t width, std::int32_t height) {
  const KZDPictureTiming timing = kzd::DefaultTiming(width, height);
  return {timing.sar_num, timing.sar_den};
}

PictureTiming ParsePictureTiming(const std::string& rate, const std::string& aspect,
                                 const std::string& field_order, std::int32_t width, std::int32_t height) {
  PictureTiming timing;
  timing.rate = DefaultRate(width, height);
  if (!rate.empty()) {
    const std::optional<Ratio> parsed =
        rate.find('.') != std::string::npos ? ParseDecimal(rate) : ParseFraction(rate);
    if (!parsed) {
      throw UsageError("--rate: '" + rate + "' is not a frame rate such as 25, 30000/1001 or 29.97");
    }
    timing.rate = *parsed;
  }
  timing.aspect = DefaultAspect(width, height);
  if (!aspect.empty()) {
    const std::optional<Ratio> parsed = ParseFraction(aspect);
    if (!parsed || aspect.find_first_of(":/") == std::string::npos) {
      throw UsageError("--sar: '" + aspect + "' is not a pixel aspect ratio such as 10:11");
    }
    timing.aspect = *parsed;
  }
  timing.field_order = ParseFieldOrder(field_order);
  return timing;
}

std::string RateText(Ratio rate) {
  return std::to_string(rate.num) + (rate.den == 1 ? "" : "/" + std::to_string(rate.den));
}

}  // namespace kzd_tool
