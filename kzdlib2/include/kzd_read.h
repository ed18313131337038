/* Reading KZD files from C, or from any language that calls C (Python's
   ctypes, say): a file's facts and its frames, each frame verified against
   its checksum as it is read, into the caller's memory.

     KZDReadFile* file = NULL;
     KZDReadInfo info;
     if (KZDReadOpen("take1.kzd", &file) != KZD_READ_OK || KZDReadGetInfo(file, &info) != KZD_READ_OK) {
       fprintf(stderr, "%s\n", KZDReadMessage(file));
     } else {
       uint8_t* frame = malloc(info.uyvy_frame_bytes);
       for (uint64_t i = 0; i < info.frames; ++i) {
         if (KZDReadUyvy(file, i, frame, info.uyvy_frame_bytes) != KZD_READ_OK) {
           fprintf(stderr, "%s\n", KZDReadMessage(file));  // damaged frame i, say
         }
       }
       free(frame);
     }
     KZDReadClose(file);

   Every function returns a KZD_READ_* code; after one that is not
   KZD_READ_OK, KZDReadMessage(file) names the file and the reason. No
   function throws, aborts or prints.

   Threads: any thread may call on any handle. Calls on one handle run one
   at a time (its reads share one file position and one frame buffer), so
   threads that share a handle take turns; one handle per thread reads in
   parallel, on different files or on the same one. Each thread's
   KZDReadMessage is about its own most recent call. Nothing else is
   shared.

   C99 and C++; C linkage. */
#ifndef KZDLIB2_KZD_READ_H
#define KZDLIB2_KZD_READ_H

#include <stddef.h> /* NOLINT(modernize-deprecated-headers): a C interface */
#include <stdint.h> /* NOLINT(modernize-deprecated-headers) */

#include "kzd_timing.h"
#include "kzd_verify.h" /* KZD_READER_API */

#ifdef __cplusplus
extern "C" {
#endif

/* What a call's result means. */
enum {
  KZD_READ_OK = 0,
  KZD_READ_CANNOT_OPEN = 1,      /* the file cannot be opened: KZDReadSystemError says why (ENOENT...) */
  KZD_READ_NOT_KZD = 2,          /* not a KZD file, or one that cannot be read as one: a wrong magic,
                                    an unsupported version, a damaged header without an intact copy */
  KZD_READ_DAMAGED = 3,          /* a frame, or the file beyond its frames, is damaged; the message
                                    names the frame and the damage */
  KZD_READ_BUFFER_TOO_SMALL = 4, /* the buffer given holds fewer bytes than the read needs */
  KZD_READ_NO_SUCH_FRAME = 5,    /* the frame index is past the last frame */
  KZD_READ_BAD_ARGUMENT = 6,     /* a null pointer, or a handle whose open failed */
  KZD_READ_OUT_OF_MEMORY = 7,
  KZD_READ_FILE_CHANGED = 8 /* another process changed the file under the reading, or replaced
                               it since it was opened (a writer replacing it): no damage; open
                               it again */
};

typedef struct KZDReadFile KZDReadFile;

/* A file's facts, as its header and index give them. Its layout changes
   only with the library's major version (the soname's). */
typedef struct KZDReadInfo {
  int32_t width; /* frame size in pixels */
  int32_t height;
  int alpha; /* 1 when the frames carry alpha planes */
  /* 1 when the writer closed the file; 0 for a file recovered by scanning
     (its writer stopped early, or it is being written). */
  int closed;
  int being_written; /* 1 when another process holds the writer's lock on it now */
  uint32_t version;  /* of the file format */
  uint64_t frames;   /* frames in the file, damaged ones included: indexes 0 to frames - 1 */
  /* What a closed file's header declares: more than frames when it is cut
     short; 0 for a file never closed. */
  uint64_t declared_frames;
  uint64_t missing_frames; /* of those declared, the frames a closed file cut short lost */
  /* Frames whose record header is damaged (KZDReadFrameTag names each); a
     frame whose planes are damaged is found when it is read or verified. */
  uint64_t damaged_frames;
  /* Bytes after the last frame that were left out: an incomplete last
     write, damaged records ending a file never closed, or bytes after the
     end of a closed file (KZDReadCheckFile names them). */
  uint64_t dropped_bytes;
  KZDPictureTiming stored_timing; /* what the file stores; zero where it stores nothing */
  /* The stored timing, and the frame size's default for each part not
     stored (so never zero). */
  KZDPictureTiming timing;
  /* Bytes a reader's buffer needs, and a line of each; 0 for a size that
     this process cannot address (a frame over 4 GiB in that form, in a
     32-bit process), whose reads fail with KZD_READ_OUT_OF_MEMORY saying
     so, as do reads whose frame and planes together exceed it: */
  size_t uyvy_line_bytes;   /* a woven UYVY line: whole pixel pairs, 4 x ((width + 1) / 2) */
  size_t uyvy_frame_bytes;  /* height lines of that */
  size_t field_line_bytes;  /* a field's stored UYVY line: 2 x width */
  size_t field_bytes;       /* one field plane: height / 2 lines of that */
  size_t alpha_frame_bytes; /* woven alpha: width x height */
  size_t bgra_frame_bytes;  /* woven BGRA: 4 x width x height */
} KZDReadInfo;

/* Opens `path` (UTF-8, on Windows too) and checks its header and every
   record header. Sets *file to a new handle, also when the open fails
   (unless memory runs out, when it is NULL), so that KZDReadMessage can say
   why; the caller closes it with KZDReadClose either way. A damaged record
   does not fail the open: only that frame's reads fail. */
KZD_READER_API int KZDReadOpen(const char* path, KZDReadFile** file);
/* Releases the handle and closes its file. NULL is ignored. */
KZD_READER_API void KZDReadClose(KZDReadFile* file);

/* Why the calling thread's most recent call on the handle failed, naming
   the file, such as "take1.kzd: byte 4096: frame 3: the planes are
   damaged: ..."; "" after a call that succeeded. Never NULL: for a NULL
   handle it says that there is none. Valid until the thread's next call on
   the handle. */
KZD_READER_API const char* KZDReadMessage(const KZDReadFile* file);
/* The errno value behind a KZD_READ_CANNOT_OPEN (ENOENT for a missing file,
   say); 0 otherwise. */
KZD_READER_API int KZDReadSystemError(const KZDReadFile* file);

KZD_READER_API int KZDReadGetInfo(KZDReadFile* file, KZDReadInfo* info);
/* The tag frame `index` was written with. KZD_READ_DAMAGED when its record
   header is damaged, with the reason. */
KZD_READER_API int KZDReadFrameTag(KZDReadFile* file, uint64_t index, uint32_t* tag);

/* Each read verifies frame `index`'s checksum and fills `buffer` of `size`
   bytes only when it verifies (on KZD_READ_DAMAGED its contents are
   unspecified). Frames are top-down, the fields woven (picture line y is
   line y / 2 of the even field when y is even, of the odd field when odd).
   Sizes are in KZDReadInfo.

   UYVY as stored, every line padded to whole pixel pairs: an odd width's
   filler pixel (Cb 128, Y 16) gets Cr 128 and a black Y after it, as
   ffmpeg's uyvy422 expects and as `kzd export -o x.uyvy` writes. */
KZD_READER_API int KZDReadUyvy(KZDReadFile* file, uint64_t index, void* buffer, size_t size);
/* The two field planes as stored: height / 2 lines of 2 x width bytes each
   (with an odd width, the filler's Cb and Y end each line). */
KZD_READER_API int KZDReadFields(KZDReadFile* file, uint64_t index, void* even, void* odd, size_t size);
/* Woven alpha, width bytes a line; 255 everywhere for a file without alpha. */
KZD_READER_API int KZDReadAlpha(KZDReadFile* file, uint64_t index, void* buffer, size_t size);
/* Blue, green, red, alpha, 4 x width bytes a line: the inverse BT.601
   studio-range transform, each pixel with its pair's chroma, the very
   colours of `kzd export`'s PNG files; alpha as KZDReadAlpha gives it. */
KZD_READER_API int KZDReadBgra(KZDReadFile* file, uint64_t index, void* buffer, size_t size);

/* Verifies frame `index`'s checksum without keeping it, in small pieces. */
KZD_READER_API int KZDReadVerifyFrame(KZDReadFile* file, uint64_t index);
/* What is wrong with the file beyond its frames' own damage: a damaged or
   missing copy of the header, frames a closed file's header declares that
   it does not hold, or bytes after its end. KZD_READ_DAMAGED with the
   reason, or KZD_READ_OK. */
KZD_READER_API int KZDReadCheckFile(KZDReadFile* file);

#ifdef __cplusplus
}
#endif

#endif /* KZDLIB2_KZD_READ_H */
