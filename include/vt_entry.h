/* The plug-in's whole public surface: the three entry points a host calls,
   VTOpen once, VTWrite once per frame, VTClose once at the end. C and C++.

   Each entry point returns 1 when the writer library did what was asked and
   0 otherwise; nothing else is ever returned, nothing is printed, and no
   exception leaves the plug-in. When the writer refused, KZDLastError()
   (kzd_last_error.h) says why.

   Threads: the plug-in keeps no state between calls and takes no lock. Calls
   for different files may run on different threads at once; the calls for
   one file are the host's to order (VTOpen, VTWrite..., VTClose), and frames
   are stored in the order their VTWrite calls reach the writer.

   The size precondition: every frame written to a file must have exactly the
   width and height given to VTOpen. The writer's call carries no size, so
   neither the plug-in nor the writer can check it: a smaller frame makes the
   writer read past the plug-in's planes (a crash, or heap bytes stored as
   the frame and success reported), a larger one is stored as a garbled part
   of itself. */
#ifndef WIRLOKZD_VT_ENTRY_H
#define WIRLOKZD_VT_ENTRY_H

#include <stdint.h> /* NOLINT(modernize-deprecated-headers): C hosts include this too */

#if defined(_WIN32)
#if defined(WIRLOKZD_BUILDING)
#define VT_API __declspec(dllexport)
#else
#define VT_API __declspec(dllimport)
#endif
#else
#define VT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the file `name` (a path; an existing file is replaced) for frames
   of value1 x value2 pixels: value1 is the width (at least 1), value2 the
   height (even, at least 2), width x height at most 2^31 - 1. Frames carry
   alpha planes exactly when depth is 32; any other depth stores none, but
   VTWrite still reads 4 bytes per pixel. The name identifies the file in the
   later calls and is read, never written. */
VT_API int VTOpen(const char* name, int32_t value1, int32_t value2, int32_t depth);

/* Writes one frame to the file `name` opened by VTOpen: width x height pixels
   of 4 bytes each (blue, green, red, alpha), lines bottom-up with a stride of
   exactly 4 x width bytes. width and height must be those given to VTOpen
   (see the size precondition above). `value` is stored with the frame as its
   tag (the kzd tool writes the frame number). The plug-in reads `pixels`
   only during the call. Returns 0 without calling the writer for a frame it
   cannot convert: an odd height, null pixels, a size that overflows, or
   planes for which no memory can be obtained. */
VT_API int VTWrite(const char* name, uint32_t value, int32_t width, int32_t height,
                   const unsigned char* pixels);

/* Finishes the file `name`: writes its final header and syncs it to disk.
   A file that is never closed keeps its complete frames, but reads as
   unfinished. */
VT_API int VTClose(const char* name);

/* Pointer types for hosts that resolve the entry points at run time. */
typedef int (*VTOpenFn)(const char*, int32_t, int32_t, int32_t);
typedef int (*VTWriteFn)(const char*, uint32_t, int32_t, int32_t, const unsigned char*);
typedef int (*VTCloseFn)(const char*);

#ifdef __cplusplus
}
#endif

#endif /* WIRLOKZD_VT_ENTRY_H */
