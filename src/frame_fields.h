// A host frame into its two fields' video and alpha planes, line by line
// with the given row functions. Internal to the plug-in.
#ifndef WIRLOKZD_FRAME_FIELDS_H
#define WIRLOKZD_FRAME_FIELDS_H

#include <cstddef>
#include <cstdint>

#include "frame_buffers.h"
#include "row_kernels.h"

namespace wirlo {

// From this many bytes of planes on (3840x2160's 25 MB, not 2560x1440's
// 11 MB) the rows store past the cache where they can: the planes and the
// frame no longer fit a common last-level cache together, so the writer,
// which reads the planes at once, finds little of them there anyway, and
// streamed stores spare the read of every line a cached store makes first.
// On smaller frames `kzd write` went slower with them, the writer reading
// from memory what it would have found in the cache, or gained nothing
// beyond the noise.
constexpr std::size_t kStreamingPlaneBytes = std::size_t{16} << 20;

// `pixels` holds width x height host pixels, lines bottom-up; the height is
// even and the buffers are sized for the frame. Picture line 2k goes to
// line k of the even field, 2k + 1 to line k of the odd one. Streamed
// stores are fenced before it returns, so the planes can be handed on.
void SplitIntoFields(const RowKernels& rows, const FrameBuffers& buffers, std::int32_t width,
                     std::int32_t height, const unsigned char* pixels);

}  // namespace wirlo

#endif  // WIRLOKZD_FRAME_FIELDS_H
