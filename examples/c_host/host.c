/* A host in C: writes ten frames through the plug-in, then reads the file
   back and verifies every frame. Usage: c_host [FILE.kzd] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wirlokzd/kzd_last_error.h>
#include <wirlokzd/kzd_verify.h>
#include <wirlokzd/vt_entry.h>

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "host.kzd";
  enum { kWidth = 64, kHeight = 48, kFrames = 10 };
  unsigned char* pixels = (unsigned char*)malloc(4 * kWidth * kHeight);
  int ok = pixels != NULL && VTOpen(path, kWidth, kHeight, 32);
  for (uint32_t frame = 0; ok && frame < kFrames; ++frame) {
    memset(pixels, (int)(frame * 25), 4 * kWidth * kHeight); /* a grey a frame */
    ok = VTWrite(path, frame, kWidth, kHeight, pixels);
  }
  ok = ok && VTClose(path);
  free(pixels);
  if (!ok) {
    fprintf(stderr, "%s: writing failed: %s\n", path, KZDLastError());
    return 1;
  }

  KZDFileSummary summary;
  char reason[256];
  if (!KZDVerifyFile(path, &summary, reason, sizeof reason)) {
    fprintf(stderr, "%s\n", reason);
    return 1;
  }
  printf("%s: %dx%d, %u frames verified\n", path, (int)summary.width, (int)summary.height,
         (unsigned)summary.frames);
  return summary.frames == kFrames && summary.closed ? 0 : 1;
}
