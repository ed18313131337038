/* The writer library's one addition for hosts and tools: why its most
   recent call failed. C and C++. */
#ifndef KZDLIB2_KZD_LAST_ERROR_H
#define KZDLIB2_KZD_LAST_ERROR_H

#include "kzd_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The reason the most recent BuildKZDFile, WriteKZDFile, CloseKZDFile or
   SetKZDPictureTiming (kzd_timing.h) call on the calling thread failed, such as
   "WriteKZDFile: 'out.kzd' is not open"; "" when that call succeeded, or
   when no call was made on this thread yet. Every call clears it when it
   starts, so the reason always belongs to the last call.

   The plug-in's own refusals (a frame with an odd height or null pixels,
   sizes that overflow, memory that cannot be obtained) never reach the
   writer and leave it as the previous call left it: empty after a VTOpen or
   VTWrite that succeeded. Read it right after the call that failed.

   The text stays valid until the next writer call on the same thread. C
   linkage, so that a host that loads the plug-in at run time can look it up
   by its plain name through the plug-in's handle. */
KZD_API const char* KZDLastError(void);

#ifdef __cplusplus
}
#endif

#endif /* KZDLIB2_KZD_LAST_ERROR_H */
