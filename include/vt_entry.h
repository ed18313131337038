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
   of itself.

   The cost of a call: VTWrite obtains its five working buffers (3 x width x
   height + 3 x width bytes) from the C runtime's heap on every call and
   releases them before it returns, so that it keeps nothing between calls.
   With glibc's defaults their pages are new on every call, one page fault
   per 4 KiB, unless the host lets the allocator keep freed memory (mallopt
   or GLIBC_TUNABLES, docs/performance.md). On Windows the heap takes every
   block over about half a megabyte (x86) or a megabyte (x64) straight from
   the system and gives it back on release, with no setting a host could
   change, so each call's planes are new pages there too: about 1,500 page
   faults per 1920x1080 frame (measured under Wine, both DLLs), most of the
   call's time there. A Windows host cannot take
   them away; it can overlap them, since calls for different files may run
   on different threads at once, and its own work for the next frame may
   run beside VTWrite.

   File names on Windows: the name is passed to the writer as it is, and the
   stand-in KZDLib2.dll reads it as the A functions of Windows do, as text in
   the process's ANSI code page: UTF-8 where the host's manifest declares
   UTF-8 as its code page (Windows 10 1903 and later), otherwise the
   system's code page, where a UTF-8 name names another file and a character
   the code page lacks cannot be named at all; bytes that are not text in
   the code page are refused. Any length the system allows is accepted: a
   name whose full path has 260 characters (MAX_PATH) or more is made
   absolute and opened with the \\?\ prefix, which needs no opt-in by the
   host. */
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
