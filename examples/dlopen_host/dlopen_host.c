/* A host that loads the plug-in at run time, as an application loads its
   output plug-ins, finds its three entry points by name and writes a few
   frames: a grey ramp moving down the picture.
   Usage: dlopen_host OUT.kzd [PLUGIN]
   PLUGIN defaults to the name the loader searches for: libWirloKZD.so.1
   (WirloKZD.dll on Windows). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wirlokzd/vt_entry.h> /* the entry points' types only: nothing is linked */
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* Any function's pointer: ISO C converts between function pointer types,
   but not between them and void*. */
typedef void (*Function)(void);

#if defined(_WIN32)
static const char kDefaultPlugin[] = "WirloKZD.dll";
static void* Load(const char* path) { return (void*)LoadLibraryA(path); }
static Function Find(void* library, const char* name) {
  return (Function)GetProcAddress((HMODULE)library, name);
}
static const char* LoadError(void) { return "LoadLibrary failed"; }
#else
static const char kDefaultPlugin[] = "libWirloKZD.so.1";
static void* Load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
/* dlsym gives a void*, which POSIX lets hold a function's address: it is
   copied out, as no cast may convert it. */
static Function Find(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  Function function;
  memcpy(&function, &symbol, sizeof function);
  return function;
}
static const char* LoadError(void) { return dlerror(); }
#endif

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s OUT.kzd [PLUGIN]\n", argv[0]);
    return 2;
  }
  const char* path = argv[1];
  const char* plugin = argc == 3 ? argv[2] : kDefaultPlugin;
  void* library = Load(plugin);
  if (library == NULL) {
    fprintf(stderr, "%s: %s\n", plugin, LoadError());
    return 1;
  }
  const VTOpenFn open_file = (VTOpenFn)Find(library, "VTOpen");
  const VTWriteFn write_frame = (VTWriteFn)Find(library, "VTWrite");
  const VTCloseFn close_file = (VTCloseFn)Find(library, "VTClose");
  if (open_file == NULL || write_frame == NULL || close_file == NULL) {
    fprintf(stderr, "%s: VTOpen, VTWrite or VTClose is missing\n", plugin);
    return 1;
  }

  enum { kWidth = 64, kHeight = 48, kFrames = 5 };
  unsigned char* pixels = malloc(4 * kWidth * kHeight);
  int ok = pixels != NULL && open_file(path, kWidth, kHeight, 32);
  for (uint32_t frame = 0; ok && frame < kFrames; ++frame) {
    for (int y = 0; y < kHeight; ++y) { /* bottom-up lines, BGRA */
      memset(pixels + 4 * kWidth * y, (int)((y * 5 + frame * 16) % 256), 4 * kWidth);
    }
    ok = write_frame(path, frame, kWidth, kHeight, pixels);
  }
  /* Closed even after a failed frame: the frames written stay in the file. */
  ok = close_file(path) && ok;
  free(pixels);
  if (!ok) {
    fprintf(stderr, "%s: writing through %s failed\n", path, plugin);
    return 1;
  }
  printf("%s: %d frames written through %s\n", path, kFrames, plugin);
  return 0;
}
