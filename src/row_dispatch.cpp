// Which row functions the frame writer runs on this CPU.
#include "line_converter.h"
#include "row_kernels.h"

namespace wirlo {
namespace {

bool Anywhere() { return true; }

#if defined(WIRLO_X86_ROWS)
// The run-time library fills in the CPU's features from a constructor;
// asking it to first makes the answer right however early the question
// comes, and costs one test once that is done.
bool HasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vnni");
}

#if defined(WIRLO_AVXVNNI_ROWS)
bool HasAvxVnni() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avxvnni");
}
#endif

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool HasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
#endif

}  // namespace

const RowKernels kReferenceRows = {SplitRow_C, ConvertLine422, SplitThenConvert<SplitRow_C, ConvertLine422>};

const RowVariant kRowVariants[] = {
#if defined(WIRLO_X86_ROWS)
    // First in 32-bit code too: its fused field line holds up with 8 vector
    // registers (constants as memory operands, no spill stores) and measured
    // faster there than the AVX-VNNI one, as on x64.
    {"avx512",
     HasAvx512,
     {SplitRow_AVX512, ConvertRow422_AVX512, FieldLine_AVX512, StreamingFieldLine_AVX512,
      EndStreaming_AVX512}},
#if defined(WIRLO_AVXVNNI_ROWS)
    // The split is AVX2's: it has no multiply-add for VNNI to fuse.
    {"avxvnni", HasAvxVnni, {SplitRow_AVX2, ConvertRow422_AVXVNNI, FieldLine_AVXVNNI}},
#endif
    {"avx2", HasAvx2, {SplitRow_AVX2, ConvertRow422_AVX2, FieldLine_AVX2}},
    {"ssse3",
     HasSsse3,
     {SplitRow_SSSE3, ConvertRow422_SSSE3, SplitThenConvert<SplitRow_SSSE3, ConvertRow422_SSSE3>}},
#endif
    {"portable", Anywhere, {SplitRow_C, ConvertRow422_C, FieldLine_C}},
};
const std::size_t kRowVariantCount = sizeof(kRowVariants) / sizeof(kRowVariants[0]);

const RowKernels& FastestRows() {
  const RowVariant* variant = kRowVariants;
  while (!variant->runs_here()) {
    ++variant;  // the last variant runs anywhere, so this stops there at the latest
  }
  return variant->rows;
}

}  // namespace wirlo
