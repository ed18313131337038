// A writer library that stores nothing, so that the benchmarks time the
// plug-in alone. It has the real library's soname and sits in a folder of
// its own with a copy of the plug-in, which finds it through $ORIGIN (on
// Windows, in the folder of the plug-in loaded by its full path).
#include "kzd_writer.h"

bool BuildKZDFile(char* /*name*/, KzdFrameSize /*width*/, KzdFrameSize /*height*/, bool /*fields*/,
                  bool /*alpha*/, bool /*reserved*/) {
  return true;
}

bool WriteKZDFile(char* /*name*/, KzdFrameTag /*tag*/, void* /*odd_video*/, void* /*even_video*/,
                  void* /*even_alpha*/, void* /*odd_alpha*/, void* /*reserved_pointer*/,
                  bool /*reserved_flag*/) {
  return true;
}

bool CloseKZDFile(char* /*name*/) { return true; }
