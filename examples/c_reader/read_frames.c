/* Reads a KZD file through the C read API: prints its facts and every
   frame's tag, each frame verified as it is read, and with OUT.uyvy given
   writes the frames there as raw UYVY, as `kzd export -o OUT.uyvy` does.
   Usage: c_reader FILE.kzd [OUT.uyvy]
   Exit 1 when the file cannot be read or a frame is damaged. */
#include <stdio.h>
#include <stdlib.h>
#include <wirlokzd/kzd_read.h>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s FILE.kzd [OUT.uyvy]\n", argv[0]);
    return 2;
  }
  KZDReadFile* file = NULL;
  if (KZDReadOpen(argv[1], &file) != KZD_READ_OK) {
    fprintf(stderr, "%s\n", KZDReadMessage(file));
    KZDReadClose(file);
    return 1;
  }
  KZDReadInfo info;
  if (KZDReadGetInfo(file, &info) != KZD_READ_OK) {
    fprintf(stderr, "%s\n", KZDReadMessage(file));
    KZDReadClose(file);
    return 1;
  }
  printf("%s: %dx%d, %s, %llu frames, %u/%u frames a second, %s\n", argv[1], (int)info.width,
         (int)info.height, info.alpha ? "alpha" : "no alpha", (unsigned long long)info.frames,
         (unsigned)info.timing.rate_num, (unsigned)info.timing.rate_den,
         info.closed ? "closed by the writer" : "recovered");

  FILE* out = NULL;
  if (argc == 3 && (out = fopen(argv[2], "wb")) == NULL) {
    perror(argv[2]);
    KZDReadClose(file);
    return 1;
  }
  unsigned char* frame = malloc(info.uyvy_frame_bytes > 0 ? info.uyvy_frame_bytes : 1);
  int status = frame != NULL ? 0 : 1;
  for (uint64_t i = 0; status == 0 && i < info.frames; ++i) {
    uint32_t tag = 0;
    if (KZDReadFrameTag(file, i, &tag) != KZD_READ_OK ||
        KZDReadUyvy(file, i, frame, info.uyvy_frame_bytes) != KZD_READ_OK) {
      fprintf(stderr, "%s\n", KZDReadMessage(file));
      status = 1;
    } else {
      printf("frame %llu: tag %lu\n", (unsigned long long)i, (unsigned long)tag);
      if (out != NULL && fwrite(frame, 1, info.uyvy_frame_bytes, out) != info.uyvy_frame_bytes) {
        perror(argv[2]);
        status = 1;
      }
    }
  }
  if (out != NULL && fclose(out) != 0 && status == 0) {
    perror(argv[2]);
    status = 1;
  }
  free(frame);
  KZDReadClose(file);
  return status;
}
