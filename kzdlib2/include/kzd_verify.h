/* Reading back what the writer wrote, for C hosts: one call that checks a
   KZD file's header and every frame's checksum. C and C++; kzd_read.h reads
   the frames themselves. */
#ifndef KZDLIB2_KZD_VERIFY_H
#define KZDLIB2_KZD_VERIFY_H

#include <stddef.h> /* NOLINT(modernize-deprecated-headers): a C interface */
#include <stdint.h> /* NOLINT(modernize-deprecated-headers) */

#if defined(_WIN32)
#define KZD_READER_API
#else
#define KZD_READER_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KZDFileSummary {
  int32_t width; /* frame size in pixels */
  int32_t height;
  int alpha;       /* 1 when the frames carry alpha planes */
  int closed;      /* 1 when the writer closed the file; 0 for a file whose
                      writer stopped early, read as far as it goes */
  uint64_t frames; /* complete frames, every one verified */
} KZDFileSummary;

/* Reads the file `path` (UTF-8, on Windows too) and verifies every frame.
   Returns 1 when it is a KZD file whose every complete frame checks out
   (and, when it was closed, that holds every frame its header declares and
   an intact copy of the header at its end), and fills *summary (when not
   null). Returns 0 otherwise and writes the reason, naming the file and
   what is wrong where, into reason[0 .. reason_size - 1], cut short if need
   be and always terminated (nothing is written when reason_size is 0).
   Safe to call from several threads at once, on different files or the
   same one. */
KZD_READER_API int KZDVerifyFile(const char* path, KZDFileSummary* summary, char* reason, size_t reason_size);

#ifdef __cplusplus
}
#endif

#endif /* KZDLIB2_KZD_VERIFY_H */
