/* The picture timing a KZD file may store: frame rate, pixel aspect ratio
   and field order, set by the writer's host before the first frame. */
#ifndef KZD_TIMING_H
#define KZD_TIMING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { KZD_FIELD_ORDER_UNSET = 0, KZD_FIELD_ORDER_TOP_FIRST = 1, KZD_FIELD_ORDER_BOTTOM_FIRST = 2, KZD_FIELD_ORDER_PROGRESSIVE = 3 };
typedef struct KZDPictureTiming {
  uint32_t rate_num, rate_den; /* frames per second; 0/0 when not stored */
  uint32_t sar_num, sar_den;   /* pixel aspect ratio; 0/0 when not stored */
  uint32_t field_order;        /* KZD_FIELD_ORDER_*; UNSET when not stored */
} KZDPictureTiming;
/* For a name open in this process, before its first frame: stores `timing` in the file's header.
   Returns 1 on success, 0 on refusal, with the reason in KZDLastError(). */
int SetKZDPictureTiming(const char* name, const KZDPictureTiming* timing);

#ifdef __cplusplus
}
#endif

#endif
