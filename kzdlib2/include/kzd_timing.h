/* The picture timing a KZD file may store: its frame rate, pixel aspect
   ratio and field order, given by the writing host and read back by any
   reader, so that a file exports at the rate it was made at. C and C++.

   Nothing stored reads as all zeros; readers then use the defaults for the
   frame size. A host that never calls SetKZDPictureTiming writes a file
   without stored timing, as before. */
#ifndef KZDLIB2_KZD_TIMING_H
#define KZDLIB2_KZD_TIMING_H

#include <stdint.h> /* NOLINT(modernize-deprecated-headers): a C interface */

#include "kzd_api.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KZD_FIELD_ORDER_UNSET = 0,
  KZD_FIELD_ORDER_TOP_FIRST = 1,
  KZD_FIELD_ORDER_BOTTOM_FIRST = 2,
  KZD_FIELD_ORDER_PROGRESSIVE = 3
};

typedef struct KZDPictureTiming {
  uint32_t rate_num, rate_den; /* frames per second; 0/0 when not stored */
  uint32_t sar_num, sar_den;   /* pixel aspect ratio; 0/0 when not stored */
  uint32_t field_order;        /* KZD_FIELD_ORDER_*; UNSET when not stored */
} KZDPictureTiming;

/* For a name open in this process (BuildKZDFile succeeded, CloseKZDFile not
   called yet), before its first frame: stores `timing` in the file's header,
   replacing what an earlier call stored. A ratio whose numerator is 0 is not
   stored, whatever its denominator; all of it unset stores nothing.
   Returns 1 on success, 0 on refusal (a null name or timing, a name not
   open, frames already written, a zero denominator with a non-zero
   numerator, a term above 2147483647, which no video container holds, an
   unknown field order, or the header cannot be rewritten),
   with the reason in KZDLastError(); the file then keeps what it had. */
KZD_API int SetKZDPictureTiming(const char* name, const KZDPictureTiming* timing);

#ifdef __cplusplus
}
#endif

#endif /* KZDLIB2_KZD_TIMING_H */
