/* Prints the C layout of the read API's structures, for the Python
   package's test to compare its ctypes copies with: a line "STRUCT SIZE"
   for each, and "STRUCT.FIELD OFFSET SIZE" for each of its fields. */
#include <stddef.h>
#include <stdio.h>

#include "kzd_read.h"

#define STRUCT(type) printf(#type " %zu\n", sizeof(type))
#define FIELD(type, field) \
  printf(#type "." #field " %zu %zu\n", offsetof(type, field), sizeof(((type*)NULL)->field))

int main(void) {
  STRUCT(KZDPictureTiming);
  FIELD(KZDPictureTiming, rate_num);
  FIELD(KZDPictureTiming, rate_den);
  FIELD(KZDPictureTiming, sar_num);
  FIELD(KZDPictureTiming, sar_den);
  FIELD(KZDPictureTiming, field_order);
  STRUCT(KZDReadInfo);
  FIELD(KZDReadInfo, width);
  FIELD(KZDReadInfo, height);
  FIELD(KZDReadInfo, alpha);
  FIELD(KZDReadInfo, closed);
  FIELD(KZDReadInfo, being_written);
  FIELD(KZDReadInfo, version);
  FIELD(KZDReadInfo, frames);
  FIELD(KZDReadInfo, declared_frames);
  FIELD(KZDReadInfo, missing_frames);
  FIELD(KZDReadInfo, damaged_frames);
  FIELD(KZDReadInfo, dropped_bytes);
  FIELD(KZDReadInfo, stored_timing);
  FIELD(KZDReadInfo, timing);
  FIELD(KZDReadInfo, uyvy_line_bytes);
  FIELD(KZDReadInfo, uyvy_frame_bytes);
  FIELD(KZDReadInfo, field_line_bytes);
  FIELD(KZDReadInfo, field_bytes);
  FIELD(KZDReadInfo, alpha_frame_bytes);
  FIELD(KZDReadInfo, bgra_frame_bytes);
  return 0;
}
