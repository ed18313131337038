// The frame writer behind VTWrite, with the row functions as a parameter so
// that tests and benchmarks can drive each variant through the whole path.
// Internal to the plug-in.
#ifndef WIRLOKZD_FRAME_WRITER_H
#define WIRLOKZD_FRAME_WRITER_H

#include <cstdint>

#include "row_kernels.h"

namespace wirlo {

// VTWrite's contract (vt_entry.h), converting with `rows`.
int WriteFrame(const RowKernels& rows, char* name, std::uint32_t value, std::int32_t width,
               std::int32_t height, const unsigned char* pixels);

}  // namespace wirlo

#endif  // WIRLOKZD_FRAME_WRITER_H
