// The row functions for AVX-VNNI: the AVX2 rows with the multiply-adds and
// their accumulation fused into vpdpwssd on 256-bit registers. Compiled with
// -mavx2 -mavxvnni; nothing here may be called unless the CPU has been
// asked first.
#include <immintrin.h>

#include "row_avx2_family.h"
#include "row_kernels.h"

namespace wirlo {
namespace {

struct AvxVnni {
  static __m256i DotAccumulate(__m256i acc, __m256i a, __m256i b) {
    return _mm256_dpwssd_avx_epi32(acc, a, b);
  }
};

}  // namespace

void ConvertRow422_AVXVNNI(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width) {
  avx2_family::ConvertRow422<AvxVnni>(dst, bgr, width);
}

void FieldLine_AVXVNNI(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha,
                       std::uint8_t* /*scratch*/, std::int32_t width) {
  avx2_family::FieldLine<AvxVnni>(bgra, video, alpha, width);
}

}  // namespace wirlo
