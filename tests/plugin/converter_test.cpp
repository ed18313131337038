// The line converter against published pairs and against the exact integer
// model in the test support.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "exhaustive_lines.h"
#include "guarded_pages.h"
#include "line_converter.h"
#include "plane_comparison.h"
#include "published_pairs.h"
#include "random_bytes.h"
#include "reference_converter.h"

namespace {

using wirlo::ConvertLine422;
using wirlo_test::Group;
using wirlo_test::kPublishedPairs;
using wirlo_test::Pair;
using wirlo_test::PublishedPair;
using wirlo_test::RandomBytes;
using wirlo_test::ReferenceConvertLine422Exact;

Group ConvertPair(void (*convert)(std::uint8_t*, const std::uint8_t*, std::int32_t), const Pair& bgr) {
  Group uyvy{};
  convert(uyvy.data(), bgr.data(), 2);
  return uyvy;
}

TEST(ConvertLine422, GivesThePublishedPairs) {
  for (const PublishedPair& pair : kPublishedPairs) {
    const testing::Message input = testing::Message() << "input " << testing::PrintToString(pair.bgr);
    EXPECT_EQ(ConvertPair(ConvertLine422, pair.bgr), pair.uyvy) << input;
    EXPECT_EQ(ConvertPair(ReferenceConvertLine422Exact, pair.bgr), pair.uyvy) << input << " (exact model)";
  }
}

// The textbook formula with decimal constants, as a converter written
// without care for the constants' precision would compute it.
Group DecimalConstantsPair(const Pair& p) {
  const auto clamp = [](double value, double upper) {
    return static_cast<std::uint8_t>(std::min(std::max(value, 16.0), upper));
  };
  const double bs = p[0] + p[3];
  const double gs = p[1] + p[4];
  const double rs = p[2] + p[5];
  const double cb = 0.5 * ((0.439 * bs + -0.291 * gs) + -0.148 * rs) + 128.5;
  const double cr = 0.5 * (0.439 * rs + (-0.071 * bs + -0.368 * gs)) + 128.5;
  const double y0 = ((0.098 * p[0] + 16.5) + 0.504 * p[1]) + 0.257 * p[2];
  const double y1 = ((0.098 * p[3] + 16.5) + 0.504 * p[4]) + 0.257 * p[5];
  return {clamp(cb, 240), clamp(y0, 235), clamp(cr, 240), clamp(y1, 235)};
}

// The table is only a test of the constants if a converter with the wrong
// ones fails it.
TEST(PublishedPairs, TellSinglePrecisionConstantsFromDecimalOnes) {
  for (const PublishedPair& pair : kPublishedPairs) {
    EXPECT_EQ(DecimalConstantsPair(pair.bgr) != pair.uyvy, pair.decimal_differs)
        << "input " << testing::PrintToString(pair.bgr);
  }
}

// Both converters write into copies of the same pre-filled line, so bytes
// either leaves alone (the odd pixel) must match too.
testing::AssertionResult MatchesExactModel(const std::vector<std::uint8_t>& src, std::int32_t width) {
  std::vector<std::uint8_t> actual(2 * std::size_t(width), 0xA5);
  std::vector<std::uint8_t> expected = actual;
  ConvertLine422(actual.data(), src.data(), width);
  ReferenceConvertLine422Exact(expected.data(), src.data(), width);
  return wirlo_test::SamePlane(expected, actual.data(), actual.size(), 0) << " at width " << width;
}

TEST(ConvertLine422, MatchesTheExactModelOnRandomLines) {
  std::vector<std::int32_t> widths;
  for (std::int32_t width = 0; width <= 64; ++width) {
    widths.push_back(width);
  }
  widths.insert(widths.end(), {255, 720, 1921, 4097});
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    for (std::int32_t width : widths) {
      ASSERT_TRUE(MatchesExactModel(RandomBytes(3 * std::size_t(width), seed * 7919 + width), width))
          << "seed " << seed;
    }
  }
}

// Luma depends on one pixel only: every colour, each one once in a line.
TEST(ConvertLine422, MatchesTheExactModelForEveryColour) {
  std::vector<std::uint8_t> line;
  for (int red = 0; red < wirlo_test::kRedValues; ++red) {
    wirlo_test::FillEveryColourLine(line, red);
    ASSERT_TRUE(MatchesExactModel(line, wirlo_test::kEveryColourWidth)) << "red " << red;
  }
}

// Chroma depends on the pair's sums only: every triple of sums, once.
TEST(ConvertLine422, MatchesTheExactModelForEveryPairSum) {
  std::vector<std::uint8_t> line;
  for (int red_sum = 0; red_sum < wirlo_test::kPairSums; ++red_sum) {
    wirlo_test::FillEveryPairSumLine(line, red_sum);
    ASSERT_TRUE(MatchesExactModel(line, wirlo_test::kEveryPairSumWidth)) << "red sum " << red_sum;
  }
}

// `size` usable bytes that end where an inaccessible page starts, so that
// reading or writing one byte past them faults; the bytes before them in the
// mapping hold a known value, to see writes in front.
class GuardedBytes {
 public:
  explicit GuardedBytes(std::size_t size) : pages_(size + kFront) {
    if (pages_.begin() != nullptr) {
      std::fill(pages_.begin(), pages_.end(), kFill);
      data_ = pages_.end() - size;
    }
  }

  std::uint8_t* data() const { return data_; }
  bool FrontIntact() const {
    return std::all_of(pages_.begin(), data_, [](std::uint8_t byte) { return byte == kFill; });
  }

 private:
  static constexpr std::size_t kFront = 64;
  static constexpr std::uint8_t kFill = 0x5A;
  wirlo_test::GuardedPages pages_;
  std::uint8_t* data_ = nullptr;
};

TEST(ConvertLine422, TouchesOnlyWholePairs) {
  for (std::int32_t width : {-7, -2, -1, 0, 1, 2, 3, 4, 5, 63, 64, 65}) {
    const std::size_t pair_pixels = width >= 2 ? std::size_t(width) & ~std::size_t{1} : 0;
    GuardedBytes src(3 * pair_pixels);
    GuardedBytes dst(2 * pair_pixels);
    ASSERT_NE(src.data(), nullptr);
    ASSERT_NE(dst.data(), nullptr);
    const std::vector<std::uint8_t> colours = RandomBytes(3 * pair_pixels, 99 + width);
    std::copy(colours.begin(), colours.end(), src.data());

    ConvertLine422(dst.data(), src.data(), width);

    std::vector<std::uint8_t> expected(2 * pair_pixels);
    ReferenceConvertLine422Exact(expected.data(), colours.data(), width);
    EXPECT_TRUE(wirlo_test::SamePlane(expected, dst.data(), expected.size(), 0)) << "width " << width;
    EXPECT_TRUE(dst.FrontIntact()) << "width " << width;
  }
}

}  // namespace
