// Deterministic test data: the same seed gives the same bytes on every
// machine, so a failing frame can be reproduced from its seed alone.
#ifndef WIRLO_TESTS_RANDOM_BYTES_H
#define WIRLO_TESTS_RANDOM_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wirlo_test {

std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed);

}  // namespace wirlo_test

#endif  // WIRLO_TESTS_RANDOM_BYTES_H
