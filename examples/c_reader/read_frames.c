/* Reads a KZD file through the C read API: prints its facts and every
   frame's tag, each frame verified as it is read, and with OUT.uyvy given
   writes the frames there as raw UYVY, as `kzd export -o OUT.uyvy` does.
   Usage: c_reader FILE.kzd [OUT.uyvy]
   Exit 1 when the file cannot be read or a frame is damaged.

   The read API takes UTF-8 paths on every system. On Windows, main's argv
   is in the ANSI code page, which cannot spell every name (café.kzd in a
   Cyrillic one, say), so the arguments are taken from the wide command line
   and turned into UTF-8; the output file is opened by its wide name. */
#include <stdio.h>
#include <stdlib.h>
#include <wirlokzd/kzd_read.h>
#ifdef _WIN32
#include <windows.h>
/* after windows.h, whose types it uses */
#include <shellapi.h>
#endif

/* The arguments as UTF-8, argv itself where it already is. The strings
   live to the end of the program. */
static char** Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  char** utf8 = wide != NULL && count == argc ? calloc((size_t)count + 1, sizeof *utf8) : NULL;
  for (int i = 0; utf8 != NULL && i < count; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
    utf8[i] = size > 0 ? malloc((size_t)size) : NULL;
    if (utf8[i] == NULL || WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8[i], size, NULL, NULL) != size) {
      utf8 = NULL; /* gives up: what was allocated goes with the process */
    }
  }
  LocalFree(wide);
  return utf8;
#else
  (void)argc;
  return argv;
#endif
}

/* Opens the UTF-8 name `path` for writing bytes. */
static FILE* OpenOutput(const char* path) {
#ifdef _WIN32
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, NULL, 0);
  wchar_t* wide = length > 0 ? malloc((size_t)length * sizeof *wide) : NULL;
  FILE* out = NULL;
  if (wide != NULL && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, length) == length) {
    out = _wfopen(wide, L"wb");
  }
  free(wide);
  return out;
#else
  return fopen(path, "wb");
#endif
}

int main(int argc, char** argv) {
  argv = Utf8Arguments(argc, argv);
  if (argv == NULL) {
    fprintf(stderr, "c_reader: cannot read the command line as UTF-8\n");
    return 2;
  }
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
  if (argc == 3 && (out = OpenOutput(argv[2])) == NULL) {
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
