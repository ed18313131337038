// The plug-in's whole public surface: the three entry points a host calls,
// VTOpen once, VTWrite once per frame, VTClose once at the end.
#ifndef WIRLOKZD_VT_ENTRY_H
#define WIRLOKZD_VT_ENTRY_H

#include <stdint.h>  // NOLINT(modernize-deprecated-headers): C hosts include this too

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

// Creates the file `name` through the writer library. value1 and value2 go to
// the writer unchanged; frames carry alpha planes exactly when depth is 32.
VT_API int VTOpen(char* name, int32_t value1, int32_t value2, int32_t depth);

// Writes one frame: width x height pixels of 4 bytes each (blue, green, red,
// alpha), lines bottom-up with a stride of exactly 4 x width bytes.
// Returns 1 when the writer stored the frame, 0 otherwise.
VT_API int VTWrite(char* name, uint32_t value, int32_t width, int32_t height,
                   const unsigned char* pixels);

// Finishes the file `name` through the writer library.
VT_API int VTClose(char* name);

// Pointer types for hosts that resolve the entry points at run time.
typedef int (*VTOpenFn)(char*, int32_t, int32_t, int32_t);
typedef int (*VTWriteFn)(char*, uint32_t, int32_t, int32_t, const unsigned char*);
typedef int (*VTCloseFn)(char*);

#ifdef __cplusplus
}
#endif

#endif  // WIRLOKZD_VT_ENTRY_H
