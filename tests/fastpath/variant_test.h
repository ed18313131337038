// A test parameterised over every row variant built in. A variant the CPU
// cannot run is skipped, so it shows as skipped rather than passed.
#ifndef WIRLO_TESTS_FASTPATH_VARIANT_TEST_H
#define WIRLO_TESTS_FASTPATH_VARIANT_TEST_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "row_kernels.h"

namespace wirlo_test {

class RowVariantParam : public testing::TestWithParam<const wirlo::RowVariant*> {
 protected:
  void SetUp() override {
    if (!Variant().runs_here()) {
      GTEST_SKIP() << "this CPU cannot run the " << Variant().name << " rows";
    }
  }

  const wirlo::RowVariant& Variant() const { return *GetParam(); }
};

inline std::vector<const wirlo::RowVariant*> AllRowVariants() {
  std::vector<const wirlo::RowVariant*> variants;
  for (std::size_t i = 0; i < wirlo::kRowVariantCount; ++i) {
    variants.push_back(&wirlo::kRowVariants[i]);
  }
  return variants;
}

inline std::string RowVariantName(const testing::TestParamInfo<const wirlo::RowVariant*>& info) {
  return info.param->name;
}

}  // namespace wirlo_test

#define WIRLO_INSTANTIATE_FOR_ROW_VARIANTS(suite)                                            \
  INSTANTIATE_TEST_SUITE_P(Variants, suite, testing::ValuesIn(wirlo_test::AllRowVariants()), \
                           wirlo_test::RowVariantName)

#endif  // WIRLO_TESTS_FASTPATH_VARIANT_TEST_H
