/* The picture timing a KZD file may store: frame rate, pixel aspect ratio
   and field order. C and C++. */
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

/* Writer side: the timing to store in the file being written as `name`. */
KZD_API int SetKZDPictureTiming(const char* name, const KZDPictureTiming* timing);

#ifdef __cplusplus
}
#endif

#endif /* KZDLIB2_KZD_TIMING_H */
