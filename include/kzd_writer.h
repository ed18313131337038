// The KZD writer library's three functions, as the plug-in imports them.
// They have C++ linkage on purpose: the decorated names carry the parameter
// types, and must match the library's exports exactly (which is also why the
// names stay char* although no writer writes through them). C hosts cannot
// call them; they go through the plug-in (vt_entry.h). From C this header
// declares nothing.
//
// Calls on one name follow each other (build, writes, close); calls on
// different names may come from different threads at once.
#ifndef WIRLOKZD_KZD_WRITER_H
#define WIRLOKZD_KZD_WRITER_H

#include "kzd_api.h"  // KZD_API

#ifdef __cplusplus
#if defined(_WIN32)
// The interface's own types: long is 32 bits on Windows, and a Visual C++
// build of the library decorates its names with exactly these. No system
// header is included, so that a compiler for Visual C++'s ABI reads this
// file without a Windows SDK when the build derives the decorated names from it.
typedef long KzdFrameSize;
typedef unsigned int KzdFrameTag;
// The library exports these three under the names its .def file gives them
// (the build's chosen decoration), not under this compiler's own.
#if defined(KZDLIB2_BUILDING)
#define KZD_WRITER_API
#else
#define KZD_WRITER_API KZD_API
#endif
#else
#include <cstdint>
// long is 64 bits here; the stand-in library, the only one these names bind
// to on Linux, takes 32-bit ints.
typedef std::int32_t KzdFrameSize;
typedef std::uint32_t KzdFrameTag;
#define KZD_WRITER_API KZD_API
#endif

// Creates (or truncates) the file `name`. width and height are the frame
// size in pixels; `fields` says frames arrive as two interlaced fields,
// `alpha` that their alpha planes are stored; `reserved` must be false.
KZD_WRITER_API bool BuildKZDFile(char* name, KzdFrameSize width, KzdFrameSize height, bool fields, bool alpha,
                                 bool reserved);

// Appends one frame to the open file `name`, tagged with `tag`. The planes
// are top-down fields of the size given to BuildKZDFile: the two UYVY video
// planes (odd field first) and the two alpha planes (even field first). The
// writer is done with every plane when it returns. The call carries no size:
// the writer reads as many bytes as the file's frame size asks for, so planes
// of any other size make it read past them or store bytes that are not
// the frame's.
KZD_WRITER_API bool WriteKZDFile(char* name, KzdFrameTag tag, void* odd_video, void* even_video,
                                 void* even_alpha, void* odd_alpha, void* reserved_pointer,
                                 bool reserved_flag);

// Finalises the header, syncs and closes the file `name`.
KZD_WRITER_API bool CloseKZDFile(char* name);
#endif  // __cplusplus

#endif  // WIRLOKZD_KZD_WRITER_H
