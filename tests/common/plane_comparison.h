// Compares byte planes and, when they differ, says where first: a whole
// frame printed as a byte list tells nobody which line went wrong.
#ifndef WIRLO_TESTS_PLANE_COMPARISON_H
#define WIRLO_TESTS_PLANE_COMPARISON_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wirlo_test {

// `line_bytes` only shapes the message (line and offset in it); 0 gives a
// flat offset.
testing::AssertionResult SamePlane(const std::vector<std::uint8_t>& expected, const std::uint8_t* actual,
                                   std::size_t actual_size, std::size_t line_bytes);

}  // namespace wirlo_test

#endif  // WIRLO_TESTS_PLANE_COMPARISON_H
