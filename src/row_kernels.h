// The frame writer's per-line work, as row functions with one plain C
// version and, on x86, versions for wider instruction sets. All versions of
// a row function give the same bytes; the frame writer takes the set to use
// as a parameter, so that tests can run each through the whole frame path.
// The frame writer calls only `line` (or, for large frames, `streaming_line`
// where there is one); `split` and `convert` are the steps some variants'
// lines are made of, and are held to the definition on their own.
#ifndef WIRLOKZD_ROW_KERNELS_H
#define WIRLOKZD_ROW_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace wirlo {

// One host line of blue-green-red-alpha pixels into a line of packed
// blue-green-red (3 x width bytes) and a line of alpha (width bytes). Reads
// exactly 4 x width bytes; a width below 1 touches nothing.
using SplitRowFn = void (*)(const std::uint8_t* bgra, std::uint8_t* bgr, std::uint8_t* alpha,
                            std::int32_t width);

// ConvertLine422's contract and bytes: whole pixel pairs only, reading
// (width & ~1) x 3 bytes and writing (width & ~1) x 2.
using ConvertRowFn = void (*)(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width);

// One host line of blue-green-red-alpha pixels into its field's lines: the
// video line as ConvertRowFn writes it from the colours (whole pairs only)
// and the alpha line (every pixel). Reads exactly 4 x width bytes. `scratch`
// holds 3 x width bytes for a variant that goes through packed
// blue-green-red; one that converts straight from the host line leaves it
// alone.
using FieldLineFn = void (*)(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha,
                             std::uint8_t* scratch, std::int32_t width);

struct RowKernels {
  SplitRowFn split;
  ConvertRowFn convert;
  FieldLineFn line;
  // `line`'s bytes with stores that bypass the cache where the video line is
  // 64-byte aligned and the alpha line 32-byte aligned (ordinary stores
  // elsewhere): for frames whose planes are too large for the cache to keep
  // anyway. Those stores are weakly ordered; `end_streaming` orders them
  // before anything after it, and the frame writer calls it once after the
  // last streamed line, before the planes are handed on. Both null where a
  // variant has none.
  FieldLineFn streaming_line = nullptr;
  void (*end_streaming)() = nullptr;
};

// A field line made of a split into the scratch line, still in L1 when the
// converter reads it back.
template <SplitRowFn kSplit, ConvertRowFn kConvert>
void SplitThenConvert(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha,
                      std::uint8_t* scratch, std::int32_t width) {
  kSplit(bgra, scratch, alpha, width);
  kConvert(video, scratch, width);
}

void SplitRow_C(const std::uint8_t* bgra, std::uint8_t* bgr, std::uint8_t* alpha, std::int32_t width);
// Integer arithmetic, portable: the path wherever nothing faster runs, and
// the tail of the wider versions.
void ConvertRow422_C(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width);
// Both in one pass over the host line, with the same arithmetic; `scratch`
// is not used.
void FieldLine_C(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha, std::uint8_t* scratch,
                 std::int32_t width);

#if defined(WIRLO_X86_ROWS)
void SplitRow_SSSE3(const std::uint8_t* bgra, std::uint8_t* bgr, std::uint8_t* alpha, std::int32_t width);
void ConvertRow422_SSSE3(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width);
void SplitRow_AVX2(const std::uint8_t* bgra, std::uint8_t* bgr, std::uint8_t* alpha, std::int32_t width);
void ConvertRow422_AVX2(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width);
void FieldLine_AVX2(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha, std::uint8_t* scratch,
                    std::int32_t width);
#if defined(WIRLO_AVXVNNI_ROWS)
void ConvertRow422_AVXVNNI(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width);
void FieldLine_AVXVNNI(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha,
                       std::uint8_t* scratch, std::int32_t width);
#endif
void SplitRow_AVX512(const std::uint8_t* bgra, std::uint8_t* bgr, std::uint8_t* alpha, std::int32_t width);
void ConvertRow422_AVX512(std::uint8_t* dst, const std::uint8_t* bgr, std::int32_t width);
void FieldLine_AVX512(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha,
                      std::uint8_t* scratch, std::int32_t width);
void StreamingFieldLine_AVX512(const std::uint8_t* bgra, std::uint8_t* video, std::uint8_t* alpha,
                               std::uint8_t* scratch, std::int32_t width);
void EndStreaming_AVX512();
#endif

// The plain split with ConvertLine422 itself: the definition of the frame
// path, for tests and benchmarks to compare with.
extern const RowKernels kReferenceRows;

// A set of row functions the frame writer can run, and whether this CPU can.
struct RowVariant {
  const char* name;
  bool (*runs_here)();
  RowKernels rows;
};

// Every variant built in, fastest first as measured on this architecture;
// the last one runs anywhere.
extern const RowVariant kRowVariants[];
extern const std::size_t kRowVariantCount;

// The fastest variant this CPU runs. It asks the CPU on every call rather
// than caching the answer, so the module holds no state that changes after
// it is loaded; the question costs a few loads from the run-time library.
const RowKernels& FastestRows();

}  // namespace wirlo

#endif  // WIRLOKZD_ROW_KERNELS_H
