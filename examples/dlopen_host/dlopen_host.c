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

#if defined(_WIN32)
static const char kDefaultPlugin[] = "WirloKZD.dll";
static void* Load(const char* path) { return (void*)LoadLibraryA(path); }
static void* Find(void* library, const char* name) { return (void*)GetProcAddress((HMODULE)library, name); }
static const char* LoadError(void) { return "LoadLibrary failed"; }
#else
static const char kDefaultPlugin[] = "libWirloKZD.so.1";
static void* Load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* Find(void* library, const char* name) { return dlsym(library, name); }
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
  /* Through memcpy: ISO C has no cast from an object pointer to a function pointer. */
  VTOpenFn open_file;
  VTWriteFn write_frame;
  VTCloseFn close_file;
  void* found[3] = {Find(library, "VTOpen"), Find(library, "VTWrite"), Find(library, "VTClose")};
  if (found[0] == NULL || found[1] == NULL || found[2] == NULL) {
    fprintf(stderr, "%s: VTOpen, VTWrite or VTClose is missing\n", plugin);
    return 1;
  }
  memcpy(&open_file, &found[0], sizeof open_file);
  memcpy(&write_frame, &found[1], sizeof write_frame);
  memcpy(&close_file, &found[2], sizeof close_file);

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
