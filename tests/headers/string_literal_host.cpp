// A C++ host names its file with a string literal. Under -Wwrite-strings and
// -pedantic-errors that compiles only because the entry points, and the
// pointer types for hosts that resolve them at run time, take const char*.
#include "vt_entry.h"

int WriteOneFrame(const unsigned char* pixels) {
  const VTOpenFn open = &VTOpen;
  const VTWriteFn write = &VTWrite;
  const VTCloseFn close = &VTClose;
  return open("take.kzd", 2, 2, 32) && write("take.kzd", 0, 2, 2, pixels) && close("take.kzd");
}
