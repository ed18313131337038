// Control of the recording writer double: it stands in for the writer
// library, records each call with its arguments and, for frames, a copy of
// every plane, and answers with verdicts the test chooses (or throws).
#ifndef WIRLO_TESTS_KZD_WRITER_DOUBLE_H
#define WIRLO_TESTS_KZD_WRITER_DOUBLE_H

#include <stddef.h>  // NOLINT(modernize-deprecated-headers): a C interface
#include <stdint.h>  // NOLINT(modernize-deprecated-headers)
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#if defined(KZDLIB2_BUILDING)
#define KZD_DOUBLE_API __declspec(dllexport)
#else
#define KZD_DOUBLE_API __declspec(dllimport)
#endif
#else
#define KZD_DOUBLE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum KzdDoubleFunction {
  kKzdDoubleBuild = 0,
  kKzdDoubleWrite = 1,
  kKzdDoubleClose = 2,
} KzdDoubleFunction;

typedef struct KzdDoubleBuildCall {
  char* name;
  int32_t width;
  int32_t height;
  bool fields;
  bool alpha;
  bool reserved;
} KzdDoubleBuildCall;

// The planes in the order the call passes them.
typedef enum KzdDoublePlane {
  kKzdDoubleOddVideo = 0,
  kKzdDoubleEvenVideo = 1,
  kKzdDoubleEvenAlpha = 2,
  kKzdDoubleOddAlpha = 3,
  kKzdDoublePlaneCount = 4,
} KzdDoublePlane;

typedef struct KzdDoubleWriteCall {
  char* name;
  uint32_t tag;
  void* planes[kKzdDoublePlaneCount];
  void* reserved_pointer;
  bool reserved_flag;
  // Copies taken during the call, sized from KzdDoubleSetFrameSize.
  const unsigned char* plane_bytes[kKzdDoublePlaneCount];
  size_t plane_sizes[kKzdDoublePlaneCount];
} KzdDoubleWriteCall;

// Forgets every call, makes all verdicts true and the frame size 0 x 0.
KZD_DOUBLE_API void KzdDoubleReset(void);

// The frame size the next writes are copied at: video planes width x height
// bytes, alpha planes half that. The call itself carries no dimensions.
KZD_DOUBLE_API void KzdDoubleSetFrameSize(int32_t width, int32_t height);

// The verdict of the next call of `function` only; later calls answer true.
KZD_DOUBLE_API void KzdDoubleSetNextResult(KzdDoubleFunction function, bool result);

// The next call of `function` is recorded, then throws std::runtime_error out
// of the double, as a writer library written in C++ might; later calls do not.
KZD_DOUBLE_API void KzdDoubleThrowOnNextCall(KzdDoubleFunction function);

#if !defined(_WIN32)
// The next call of `function` is recorded, then ends the calling thread with
// pthread_exit, which unwinds it as a cancellation does.
KZD_DOUBLE_API void KzdDoubleExitThreadOnNextCall(KzdDoubleFunction function);
#endif

KZD_DOUBLE_API int KzdDoubleCallCount(KzdDoubleFunction function);

// The index-th call of each kind, oldest first; valid until the next reset.
KZD_DOUBLE_API const KzdDoubleBuildCall* KzdDoubleBuildCallAt(int index);
KZD_DOUBLE_API const KzdDoubleWriteCall* KzdDoubleWriteCallAt(int index);
KZD_DOUBLE_API char* KzdDoubleCloseCallAt(int index);

#ifdef __cplusplus
}
#endif

#endif  // WIRLO_TESTS_KZD_WRITER_DOUBLE_H
