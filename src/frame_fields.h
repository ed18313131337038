// A host frame into its two fields' video and alpha planes, line by line
// with the given row functions. Internal to the plug-in.
#ifndef WIRLOKZD_FRAME_FIELDS_H
#define WIRLOKZD_FRAME_FIELDS_H

#include <cstdint>

#include "frame_buffers.h"
#include "row_kernels.h"

namespace wirlo {

// `pixels` holds width x height host pixels, lines bottom-up; the height is
// even and the buffers are sized for the frame. Picture line 2k goes to
// line k of the even field, 2k + 1 to line k of the odd one.
void SplitIntoFields(const RowKernels& rows, const FrameBuffers& buffers, std::int32_t width, std::int32_t height,
                     const unsigned char* pixels);

}  // namespace wirlo

#endif  // WIRLOKZD_FRAME_FIELDS_H
