// The writer library's three calls as the entry points make them: an
// exception thrown by the writer stops here and becomes a false verdict,
// so that none reaches the host and the frame's buffers are still released.
// Internal to the plug-in.
#ifndef WIRLOKZD_WRITER_CALL_GUARD_H
#define WIRLOKZD_WRITER_CALL_GUARD_H

#include <cstdint>

namespace wirlo {

bool GuardedBuildKZDFile(char* name, std::int32_t width, std::int32_t height, bool fields, bool alpha,
                         bool reserved);
bool GuardedWriteKZDFile(char* name, std::uint32_t tag, void* odd_video, void* even_video, void* even_alpha,
                         void* odd_alpha, void* reserved_pointer, bool reserved_flag);
bool GuardedCloseKZDFile(char* name);

}  // namespace wirlo

#endif  // WIRLOKZD_WRITER_CALL_GUARD_H
