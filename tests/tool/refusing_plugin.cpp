// A plug-in that opens and closes files through the writer library but
// refuses every frame without calling it, as the real one does when it
// cannot get its working memory: for the host's message on such a refusal.
#include "kzd_writer.h"
#include "vt_entry.h"

extern "C" {

// The writer takes names as char* but never writes through them.
int VTOpen(const char* name, int32_t width, int32_t height, int32_t depth) {
  return BuildKZDFile(const_cast<char*>(name), width, height, true, depth == 32, false) ? 1 : 0;
}

int VTWrite(const char* /*name*/, uint32_t /*value*/, int32_t /*width*/, int32_t /*height*/,
            const unsigned char* /*pixels*/) {
  return 0;
}

int VTClose(const char* name) { return CloseKZDFile(const_cast<char*>(name)) ? 1 : 0; }
}
