// The writer library's one addition for tools: why the last call failed.
#ifndef KZDLIB2_KZD_LAST_ERROR_H
#define KZDLIB2_KZD_LAST_ERROR_H

#include "kzd_writer.h"  // KZD_API

// The reason the most recent failing BuildKZDFile, WriteKZDFile or
// CloseKZDFile call on the calling thread returned false, such as
// "WriteKZDFile: 'out.kzd' is not open". Successful calls leave it as it is;
// it is "" on a thread where nothing has failed yet. The text stays valid
// until the next failing call on the same thread. C linkage, so that tools
// can look it up by its plain name.
extern "C" KZD_API const char* KZDLastError(void);

#endif  // KZDLIB2_KZD_LAST_ERROR_H
