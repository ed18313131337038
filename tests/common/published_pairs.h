// Pixel pairs whose UYVY bytes are known independently of any
// implementation; the last four lie where a whole number is reached in
// decimal but not with the single-precision constants.
#ifndef WIRLO_TESTS_PUBLISHED_PAIRS_H
#define WIRLO_TESTS_PUBLISHED_PAIRS_H

#include <array>
#include <cstdint>

namespace wirlo_test {

using Pair = std::array<std::uint8_t, 6>;   // B0 G0 R0 B1 G1 R1
using Group = std::array<std::uint8_t, 4>;  // Cb Y0 Cr Y1

struct PublishedPair {
  Pair bgr;
  Group uyvy;
  // Decimal constants in double would give one more in one component here.
  bool decimal_differs;
};

inline constexpr PublishedPair kPublishedPairs[] = {
    {{0, 0, 0, 0, 0, 0}, {128, 16, 128, 16}, false},
    {{255, 255, 255, 255, 255, 255}, {128, 235, 128, 235}, false},
    {{0, 0, 0, 255, 255, 255}, {128, 16, 128, 235}, false},
    {{255, 0, 0, 0, 0, 0}, {184, 41, 119, 16}, false},
    {{0, 255, 0, 0, 0, 0}, {91, 145, 81, 16}, false},
    {{0, 0, 255, 0, 0, 0}, {109, 82, 184, 16}, false},
    {{255, 0, 0, 255, 0, 0}, {240, 41, 110, 41}, false},
    {{0, 255, 255, 0, 255, 255}, {16, 210, 146, 210}, false},
    {{0, 0, 255, 0, 0, 255}, {90, 82, 240, 82}, false},
    {{255, 255, 0, 255, 255, 0}, {166, 170, 16, 170}, false},
    {{0, 255, 0, 0, 255, 0}, {54, 145, 34, 145}, false},
    {{255, 0, 0, 0, 255, 255}, {128, 41, 128, 210}, false},
    {{128, 128, 128, 128, 128, 128}, {128, 126, 128, 126}, false},
    {{11, 23, 37, 53, 71, 97}, {118, 38, 138, 82}, false},
    {{0, 4, 212, 0, 4, 212}, {95, 72, 220, 72}, true},
    {{0, 5, 140, 0, 0, 0}, {117, 54, 158, 16}, true},
    {{0, 0, 250, 0, 0, 0}, {109, 80, 183, 16}, true},
    {{0, 159, 8, 0, 0, 0}, {104, 98, 100, 16}, true},
};

}  // namespace wirlo_test

#endif  // WIRLO_TESTS_PUBLISHED_PAIRS_H
