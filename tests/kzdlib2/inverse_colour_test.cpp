// The inverse colour transform's SIMD rows against the plain ones, which
// define it: every Y, Cb and Cr, every short width and tail, alpha given
// or not, in both byte orders.
#include "inverse_colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "guarded_pages.h"
#include "inverse_colour_rows.h"
#include "random_bytes.h"

namespace {

using kzd::InverseColourRows;
using kzd::UyvyLineFn;

struct Order {
  const char* name;
  UyvyLineFn InverseColourRows::*row;
  UyvyLineFn plain;
};
const Order kOrders[] = {{"bgra", &InverseColourRows::bgra, kzd::UyvyLineToBgra_C},
                         {"rgba", &InverseColourRows::rgba, kzd::UyvyLineToRgba_C}};

// The SIMD rows this CPU runs; the plain ones are what they are held to.
std::vector<const InverseColourRows*> SimdRowsHere() {
  std::vector<const InverseColourRows*> rows;
  for (std::size_t i = 0; i + 1 < kzd::kInverseColourRowCount; ++i) {
    if (kzd::kInverseColourRows[i].runs_here()) {
      rows.push_back(&kzd::kInverseColourRows[i]);
    }
  }
  return rows;
}

TEST(InverseColourRows, EveryLumaAndChromaGivesThePlainRowsBytes) {
  const std::vector<const InverseColourRows*> rows = SimdRowsHere();
  if (rows.empty()) {
    GTEST_SKIP() << "no SIMD rows run on this CPU";
  }
  // One line per Cb and Cr: 128 pixel pairs whose Y run through 0-255. Half
  // the lines carry alpha.
  constexpr std::int32_t kWidth = 256;
  std::vector<std::uint8_t> uyvy(2 * kWidth), alpha(kWidth), expected(4 * kWidth), got(4 * kWidth);
  for (const Order& order : kOrders) {
    for (int cb = 0; cb < 256; ++cb) {
      for (int cr = 0; cr < 256; ++cr) {
        for (int pair = 0; pair < kWidth / 2; ++pair) {
          const std::uint8_t bytes[4] = {std::uint8_t(cb), std::uint8_t(2 * pair), std::uint8_t(cr),
                                         std::uint8_t(2 * pair + 1)};
          std::memcpy(&uyvy[4 * pair], bytes, 4);
        }
        for (int x = 0; x < kWidth; ++x) {
          alpha[x] = std::uint8_t(x * 7 + cb + cr);
        }
        const std::uint8_t* line_alpha = cr % 2 == 0 ? alpha.data() : nullptr;
        order.plain(uyvy.data(), line_alpha, kWidth, expected.data());
        for (const InverseColourRows* simd : rows) {
          (simd->*order.row)(uyvy.data(), line_alpha, kWidth, got.data());
          ASSERT_EQ(got, expected) << simd->name << " " << order.name << ": Cb " << cb << ", Cr " << cr
                                   << (line_alpha != nullptr ? ", alpha" : ", no alpha");
        }
      }
    }
  }
}

// Lines ending right at a page that faults on any access: a row that read
// or wrote one byte past a line's end would crash here.
TEST(InverseColourRows, EveryShortWidthAndTailStaysInItsLine) {
  const std::vector<const InverseColourRows*> rows = SimdRowsHere();
  if (rows.empty()) {
    GTEST_SKIP() << "no SIMD rows run on this CPU";
  }
  constexpr std::int32_t kMostWidth = 41;
  wirlo_test::GuardedPages uyvy_pages(2 * kMostWidth), alpha_pages(kMostWidth), out_pages(4 * kMostWidth);
  ASSERT_NE(uyvy_pages.begin(), nullptr);
  ASSERT_NE(alpha_pages.begin(), nullptr);
  ASSERT_NE(out_pages.begin(), nullptr);
  for (const Order& order : kOrders) {
    for (std::int32_t width = 0; width <= kMostWidth; ++width) {
      const std::vector<std::uint8_t> data =
          wirlo_test::RandomBytes(3 * std::size_t(width), std::uint32_t(width));
      std::uint8_t* const uyvy = uyvy_pages.end() - 2 * width;
      std::uint8_t* const alpha = alpha_pages.end() - width;
      std::uint8_t* const out = out_pages.end() - 4 * width;
      std::copy_n(data.begin(), 2 * width, uyvy);
      std::copy_n(data.begin() + 2 * width, width, alpha);
      for (const std::uint8_t* line_alpha :
           {static_cast<const std::uint8_t*>(alpha), static_cast<const std::uint8_t*>(nullptr)}) {
        std::vector<std::uint8_t> expected(4 * std::size_t(width));
        order.plain(uyvy, line_alpha, width, expected.data());
        for (const InverseColourRows* simd : rows) {
          (simd->*order.row)(uyvy, line_alpha, width, out);
          EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4 * width), expected)
              << simd->name << " " << order.name << ", width " << width
              << (line_alpha != nullptr ? ", alpha" : ", no alpha");
        }
      }
    }
  }
}

}  // namespace
