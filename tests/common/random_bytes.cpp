#include "random_bytes.h"

#include <random>

namespace wirlo_test {

std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  // The engine's raw output is fixed by the standard; distributions are not,
  // so bytes are cut straight from it.
  std::mt19937 engine(seed);
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; i += 4) {
    std::uint32_t word = engine();
    for (std::size_t j = i; j < count && j < i + 4; ++j, word >>= 8) {
      bytes[j] = static_cast<std::uint8_t>(word);
    }
  }
  return bytes;
}

}  // namespace wirlo_test
