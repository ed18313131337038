// Calls the writer's three functions as the plug-in declares them, so that
// the undefined symbols of this file's object are the names a compiler
// decorates those declarations with.
#include "kzd_writer.h"

void CallTheWriter() {
  BuildKZDFile(nullptr, 0, 0, false, false, false);
  WriteKZDFile(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, false);
  CloseKZDFile(nullptr);
}
