#include "plane_comparison.h"

namespace wirlo_test {

testing::AssertionResult SamePlane(const std::vector<std::uint8_t>& expected, const std::uint8_t* actual,
                                   std::size_t actual_size, std::size_t line_bytes) {
  if (actual_size != expected.size()) {
    return testing::AssertionFailure() << "size " << actual_size << ", expected " << expected.size();
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (actual[i] != expected[i]) {
      testing::AssertionResult failure = testing::AssertionFailure();
      if (line_bytes > 0) {
        failure << "line " << i / line_bytes << " byte " << i % line_bytes;
      } else {
        failure << "byte " << i;
      }
      return failure << ": " << int{actual[i]} << ", expected " << int{expected[i]};
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace wirlo_test
