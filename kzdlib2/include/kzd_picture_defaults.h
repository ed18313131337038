// The picture timing every reader assumes for a frame size when a file
// stores none, as the standard formats have it: the read API gives it, and
// kzd writes and exports with it. Part of the static reader's interface for
// the tools in this tree; not installed.
#ifndef KZDLIB2_KZD_PICTURE_DEFAULTS_H
#define KZDLIB2_KZD_PICTURE_DEFAULTS_H

#include <cstdint>

#include "kzd_timing.h"

namespace kzd {

// 720x486 and 720x480 are NTSC: 30000/1001 frames a second, 10:11 pixels.
// 720x576 is PAL: 25, 12:11. Any other size: 25, square pixels. The top
// field first, as the file stores it.
KZDPictureTiming DefaultTiming(std::int32_t width, std::int32_t height);

// `base` with each part that `over` sets taken from `over`.
KZDPictureTiming Overridden(const KZDPictureTiming& base, const KZDPictureTiming& over);

// `stored`, each part not stored taken from DefaultTiming.
KZDPictureTiming TimingOrDefaults(const KZDPictureTiming& stored, std::int32_t width, std::int32_t height);

}  // namespace kzd

#endif  // KZDLIB2_KZD_PICTURE_DEFAULTS_H
