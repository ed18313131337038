// Every row variant, called directly, against the definition: ConvertLine422
// for the converter and the plain byte copy for the split. A variant the CPU
// lacks is skipped, not passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "exhaustive_lines.h"
#include "guarded_pages.h"
#include "line_converter.h"
#include "plane_comparison.h"
#include "published_pairs.h"
#include "random_bytes.h"
#include "row_kernels.h"
#include "variant_test.h"

namespace {

using wirlo_test::RandomBytes;
using wirlo_test::SamePlane;

// `bytes` copied so that they end where a guard page starts: a row function
// reading even one byte past its extent faults, in every build.
class EndsAtGuardPage {
 public:
  explicit EndsAtGuardPage(const std::vector<std::uint8_t>& bytes) : pages_(bytes.size()) {
    if (pages_.end() != nullptr) {
      data_ = std::copy(bytes.begin(), bytes.end(), pages_.end() - bytes.size()) - bytes.size();
    }
  }

  // Null when the system gave no guarded memory.
  const std::uint8_t* data() const { return data_; }

 private:
  wirlo_test::GuardedPages pages_;
  const std::uint8_t* data_ = nullptr;
};

// A destination `misalignment` bytes past a 64-byte boundary, with known
// bytes around it, so that a write outside [data, data + size) shows.
class GuardedOutput {
 public:
  GuardedOutput(std::size_t size, std::size_t misalignment)
      : bytes_(kGuard + kGuard + misalignment + size + kGuard, kFill),
        offset_(kGuard + AlignmentGap(bytes_.data() + kGuard) + misalignment),
        size_(size) {}

  std::uint8_t* data() { return bytes_.data() + offset_; }
  std::vector<std::uint8_t> Written() const {
    return {bytes_.begin() + std::ptrdiff_t(offset_), bytes_.begin() + std::ptrdiff_t(offset_ + size_)};
  }
  bool GuardsIntact() const {
    const auto untouched = [](std::uint8_t byte) { return byte == kFill; };
    return std::all_of(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(offset_), untouched) &&
           std::all_of(bytes_.begin() + std::ptrdiff_t(offset_ + size_), bytes_.end(), untouched);
  }

 private:
  static constexpr std::size_t kGuard = 64;

  static std::size_t AlignmentGap(const std::uint8_t* at) {
    return (kGuard - reinterpret_cast<std::uintptr_t>(at) % kGuard) % kGuard;
  }
  static constexpr std::uint8_t kFill = 0xA5;
  std::vector<std::uint8_t> bytes_;
  std::size_t offset_;
  std::size_t size_;
};

std::size_t PairPixels(std::int32_t width) { return width >= 2 ? std::size_t(width) & ~std::size_t{1} : 0; }

// What ConvertLine422 writes for the line.
std::vector<std::uint8_t> ReferenceLine(const std::vector<std::uint8_t>& bgr, std::int32_t width) {
  std::vector<std::uint8_t> expected(2 * PairPixels(width));
  wirlo::ConvertLine422(expected.data(), bgr.data(), width);
  return expected;
}

class RowVariantTest : public wirlo_test::RowVariantParam {
 protected:
  // The variant's converter on `bgr`, exactly the pairs' extent, written at
  // a misalignment, against the reference.
  testing::AssertionResult ConvertsLikeTheReference(const std::vector<std::uint8_t>& bgr,
                                                    const std::uint8_t* src, std::int32_t width,
                                                    std::size_t misalignment) const {
    GuardedOutput dst(2 * PairPixels(width), misalignment);
    Variant().rows.convert(dst.data(), src, width);
    if (!dst.GuardsIntact()) {
      return testing::AssertionFailure() << "wrote outside its " << 2 * PairPixels(width) << " bytes";
    }
    return SamePlane(ReferenceLine(bgr, width), dst.Written().data(), 2 * PairPixels(width), 0);
  }

  // The variant's field lines on `bgra`, every output written at a
  // misalignment, against the reference's video line (`expected_video`, or
  // computed here when null) and the host's alphas. A misalignment of 0
  // puts both outputs on a cache line, where the streaming line streams.
  testing::AssertionResult LinesLikeTheReference(
      const std::vector<std::uint8_t>& bgra, const std::uint8_t* src, std::int32_t width,
      std::size_t misalignment, const std::vector<std::uint8_t>* expected_video = nullptr) const {
    const std::size_t pixels = width > 0 ? std::size_t(width) : 0;
    std::vector<std::uint8_t> bgr(3 * pixels);
    std::vector<std::uint8_t> alpha(pixels);
    for (std::size_t x = 0; x < pixels; ++x) {
      std::copy_n(&bgra[4 * x], 3, &bgr[3 * x]);
      alpha[x] = bgra[4 * x + 3];
    }
    const std::vector<std::uint8_t> reference =
        expected_video != nullptr ? *expected_video : ReferenceLine(bgr, width);
    for (const auto& [line_name, line] : FieldLines()) {
      GuardedOutput video_out(2 * PairPixels(width), misalignment);
      GuardedOutput alpha_out(pixels, (64 - misalignment) % 64);
      GuardedOutput scratch(3 * pixels, misalignment / 2);
      line(src, video_out.data(), alpha_out.data(), scratch.data(), width);
      if (Variant().rows.end_streaming != nullptr) {
        Variant().rows.end_streaming();
      }
      if (!video_out.GuardsIntact() || !alpha_out.GuardsIntact() || !scratch.GuardsIntact()) {
        return testing::AssertionFailure() << line_name << " wrote outside its lines";
      }
      testing::AssertionResult video =
          SamePlane(reference, video_out.Written().data(), 2 * PairPixels(width), 0);
      if (!video) {
        return video << " (" << line_name << ", video)";
      }
      testing::AssertionResult alpha_line = SamePlane(alpha, alpha_out.Written().data(), pixels, 0);
      if (!alpha_line) {
        return alpha_line << " (" << line_name << ", alpha)";
      }
    }
    return testing::AssertionSuccess();
  }

  // The line the frame writer converts with, and the one it streams with
  // where the variant has one.
  std::vector<std::pair<const char*, wirlo::FieldLineFn>> FieldLines() const {
    std::vector<std::pair<const char*, wirlo::FieldLineFn>> lines{{"line", Variant().rows.line}};
    if (Variant().rows.streaming_line != nullptr) {
      lines.emplace_back("streaming line", Variant().rows.streaming_line);
    }
    return lines;
  }

  // Both ways into a video line, the converter from `bgr` and the field line
  // from the same colours with alphas of their own, against the reference.
  testing::AssertionResult ConvertsLikeTheReferenceBothWays(const std::vector<std::uint8_t>& bgr,
                                                            std::int32_t width) const {
    const std::vector<std::uint8_t> expected = ReferenceLine(bgr, width);
    std::vector<std::uint8_t> actual(2 * PairPixels(width));
    Variant().rows.convert(actual.data(), bgr.data(), width);
    testing::AssertionResult converted = SamePlane(expected, actual.data(), actual.size(), 0);
    if (!converted) {
      return converted << " (converter)";
    }
    std::vector<std::uint8_t> bgra(4 * std::size_t(width));
    for (std::size_t x = 0; x < std::size_t(width); ++x) {
      std::copy_n(&bgr[3 * x], 3, &bgra[4 * x]);
      bgra[4 * x + 3] = static_cast<std::uint8_t>(x * 37);
    }
    return LinesLikeTheReference(bgra, bgra.data(), width, 0, &expected) << " (field line)";
  }
};

std::vector<std::int32_t> TestWidths() {
  std::vector<std::int32_t> widths;
  for (std::int32_t width = 0; width <= 64; ++width) {
    widths.push_back(width);
  }
  widths.insert(widths.end(), {-1, -16, 255, 720, 1920, 1921, 3840, 4097});
  return widths;
}

// The source ends on a guard page, so a read past the pairs faults.
TEST_P(RowVariantTest, ConvertMatchesTheReferenceOnRandomLines) {
  for (const std::int32_t width : TestWidths()) {
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
      const std::uint32_t line_seed = seed * 65537 + std::uint32_t(width);
      const std::vector<std::uint8_t> bgr = RandomBytes(3 * PairPixels(width), line_seed);
      const EndsAtGuardPage src(bgr);
      ASSERT_NE(src.data(), nullptr);
      // Misalignments up to the widest vector store's, across the seeds.
      const std::size_t misalignment = (seed * 5 + std::size_t(width)) % 64;
      ASSERT_TRUE(ConvertsLikeTheReference(bgr, src.data(), width, misalignment))
          << Variant().name << ", width " << width << ", seed " << line_seed << ", misalignment "
          << misalignment;
    }
  }
}

// A source ending on a page boundary always starts at an even address (its
// size is a multiple of 6), so odd starts come from a heap copy of exactly
// the extent, where the address sanitizer flags a read past it.
TEST_P(RowVariantTest, ConvertReadsFromAnyAlignment) {
  for (const std::int32_t width : {16, 34, 97}) {
    const std::vector<std::uint8_t> bgr = RandomBytes(3 * PairPixels(width), std::uint32_t(width));
    for (std::size_t misalignment = 0; misalignment < 32; ++misalignment) {
      std::vector<std::uint8_t> shifted(misalignment + bgr.size());  // allocated at exactly this size
      std::copy(bgr.begin(), bgr.end(), shifted.begin() + std::ptrdiff_t(misalignment));
      ASSERT_TRUE(ConvertsLikeTheReference(bgr, shifted.data() + misalignment, width, 31 - misalignment))
          << Variant().name << ", width " << width << ", seed " << width << ", source misalignment "
          << misalignment;
    }
  }
}

// The published pairs, as one line long enough for the vector steps and a
// tail: B0 G0 R0 B1 G1 R1 in, Cb Y0 Cr Y1 out.
TEST_P(RowVariantTest, ConvertGivesThePublishedPairs) {
  std::vector<std::uint8_t> bgr;
  std::vector<std::uint8_t> uyvy;
  for (const wirlo_test::PublishedPair& pair : wirlo_test::kPublishedPairs) {
    bgr.insert(bgr.end(), pair.bgr.begin(), pair.bgr.end());
    uyvy.insert(uyvy.end(), pair.uyvy.begin(), pair.uyvy.end());
  }
  const std::int32_t width = std::int32_t(bgr.size() / 3);
  std::vector<std::uint8_t> actual(uyvy.size());
  Variant().rows.convert(actual.data(), bgr.data(), width);
  EXPECT_TRUE(SamePlane(uyvy, actual.data(), actual.size(), 4)) << Variant().name << " (line = pair)";
}

// Luma depends on one pixel only, so every colour once covers it entirely.
TEST_P(RowVariantTest, ConvertGivesTheReferenceLumaForEveryColour) {
  std::vector<std::uint8_t> bgr;
  for (int red = 0; red < wirlo_test::kRedValues; ++red) {
    wirlo_test::FillEveryColourLine(bgr, red);
    ASSERT_TRUE(ConvertsLikeTheReferenceBothWays(bgr, wirlo_test::kEveryColourWidth))
        << Variant().name << ", red " << red;
  }
}

// Chroma depends on the pair's sums only: every triple of sums, once.
TEST_P(RowVariantTest, ConvertGivesTheReferenceChromaForEveryPairSum) {
  std::vector<std::uint8_t> bgr;
  for (int red_sum = 0; red_sum < wirlo_test::kPairSums; ++red_sum) {
    wirlo_test::FillEveryPairSumLine(bgr, red_sum);
    ASSERT_TRUE(ConvertsLikeTheReferenceBothWays(bgr, wirlo_test::kEveryPairSumWidth))
        << Variant().name << ", red sum " << red_sum;
  }
}

TEST_P(RowVariantTest, SplitCopiesColourAndAlphaAndNothingMore) {
  for (const std::int32_t width : TestWidths()) {
    const std::size_t pixels = width > 0 ? std::size_t(width) : 0;
    const std::uint32_t seed = 977 + std::uint32_t(width);
    const std::vector<std::uint8_t> bgra = RandomBytes(4 * pixels, seed);
    std::vector<std::uint8_t> colour(3 * pixels);
    std::vector<std::uint8_t> alpha(pixels);
    for (std::size_t x = 0; x < pixels; ++x) {
      std::copy_n(&bgra[4 * x], 3, &colour[3 * x]);
      alpha[x] = bgra[4 * x + 3];
    }

    const EndsAtGuardPage src(bgra);
    ASSERT_NE(src.data(), nullptr);
    const std::size_t misalignment = std::size_t(width) % 64;
    GuardedOutput colour_out(3 * pixels, misalignment);
    GuardedOutput alpha_out(pixels, 63 - misalignment);
    Variant().rows.split(src.data(), colour_out.data(), alpha_out.data(), width);

    const std::string where =
        std::string(Variant().name) + ", width " + std::to_string(width) + ", seed " + std::to_string(seed);
    EXPECT_TRUE(colour_out.GuardsIntact() && alpha_out.GuardsIntact())
        << where << ": wrote outside its lines";
    EXPECT_TRUE(SamePlane(colour, colour_out.Written().data(), colour.size(), 0)) << where << " (colour)";
    EXPECT_TRUE(SamePlane(alpha, alpha_out.Written().data(), alpha.size(), 0)) << where << " (alpha)";
  }
}

// The source ends on a guard page, so a read past the line faults; the
// alphas are random too, so that a variant mixing them into the colours
// shows.
TEST_P(RowVariantTest, LineMatchesTheReferenceOnRandomLines) {
  for (const std::int32_t width : TestWidths()) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      const std::uint32_t line_seed = seed * 40503 + std::uint32_t(width);
      const std::vector<std::uint8_t> bgra = RandomBytes(4 * std::size_t(width > 0 ? width : 0), line_seed);
      const EndsAtGuardPage src(bgra);
      ASSERT_NE(src.data(), nullptr);
      const std::size_t misalignment = (seed * 7 + std::size_t(width)) % 64;
      ASSERT_TRUE(LinesLikeTheReference(bgra, src.data(), width, misalignment))
          << Variant().name << ", width " << width << ", seed " << line_seed << ", misalignment "
          << misalignment;
    }
  }
}

WIRLO_INSTANTIATE_FOR_ROW_VARIANTS(RowVariantTest);

}  // namespace
