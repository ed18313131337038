#include "kzd_writer_double.h"

#include <array>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "kzd_writer.h"

namespace {

struct RecordedWrite {
  KzdDoubleWriteCall call{};
  std::array<std::vector<unsigned char>, kKzdDoublePlaneCount> copies;
};

// Deques keep the addresses handed out by the accessors stable while calls
// are appended.
struct Recorder {
  std::deque<KzdDoubleBuildCall> builds;
  std::deque<RecordedWrite> writes;
  std::deque<char*> closes;
  std::array<bool, 3> next_result{true, true, true};
  std::array<bool, 3> next_throws{false, false, false};
  std::array<bool, 3> next_exits_thread{false, false, false};
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool Verdict(KzdDoubleFunction function) {
#if !defined(_WIN32)
    if (next_exits_thread[function]) {
      next_exits_thread[function] = false;
      pthread_exit(nullptr);
    }
#endif
    if (next_throws[function]) {
      next_throws[function] = false;
      throw std::runtime_error("the writer double throws, as asked");
    }
    const bool result = next_result[function];
    next_result[function] = true;
    return result;
  }
};

Recorder& State() {
  static Recorder recorder;
  return recorder;
}

std::size_t VideoPlaneSize() {
  const Recorder& state = State();
  return state.width > 0 && state.height > 0 ? std::size_t(state.width) * std::size_t(state.height) : 0;
}

template <typename T>
const T* At(const std::deque<T>& calls, int index) {
  return index >= 0 && std::size_t(index) < calls.size() ? &calls[std::size_t(index)] : nullptr;
}

}  // namespace

bool BuildKZDFile(char* name, KzdFrameSize width, KzdFrameSize height, bool fields, bool alpha,
                  bool reserved) {
  State().builds.push_back({name, width, height, fields, alpha, reserved});
  return State().Verdict(kKzdDoubleBuild);
}

bool WriteKZDFile(char* name, KzdFrameTag tag, void* odd_video, void* even_video, void* even_alpha,
                  void* odd_alpha, void* reserved_pointer, bool reserved_flag) {
  RecordedWrite& record = State().writes.emplace_back();
  record.call.name = name;
  record.call.tag = tag;
  record.call.planes[kKzdDoubleOddVideo] = odd_video;
  record.call.planes[kKzdDoubleEvenVideo] = even_video;
  record.call.planes[kKzdDoubleEvenAlpha] = even_alpha;
  record.call.planes[kKzdDoubleOddAlpha] = odd_alpha;
  record.call.reserved_pointer = reserved_pointer;
  record.call.reserved_flag = reserved_flag;
  const std::size_t video_size = VideoPlaneSize();
  for (int plane = 0; plane < kKzdDoublePlaneCount; ++plane) {
    const bool video = plane == kKzdDoubleOddVideo || plane == kKzdDoubleEvenVideo;
    const std::size_t size = video ? video_size : video_size / 2;
    const auto* bytes = static_cast<const unsigned char*>(record.call.planes[plane]);
    if (bytes != nullptr) {
      record.copies[plane].assign(bytes, bytes + size);
    }
    record.call.plane_bytes[plane] = record.copies[plane].data();
    record.call.plane_sizes[plane] = record.copies[plane].size();
  }
  return State().Verdict(kKzdDoubleWrite);
}

bool CloseKZDFile(char* name) {
  State().closes.push_back(name);
  return State().Verdict(kKzdDoubleClose);
}

extern "C" {

void KzdDoubleReset(void) { State() = Recorder{}; }

void KzdDoubleSetFrameSize(int32_t width, int32_t height) {
  State().width = width;
  State().height = height;
}

void KzdDoubleSetNextResult(KzdDoubleFunction function, bool result) {
  State().next_result[function] = result;
}

void KzdDoubleThrowOnNextCall(KzdDoubleFunction function) { State().next_throws[function] = true; }

#if !defined(_WIN32)
void KzdDoubleExitThreadOnNextCall(KzdDoubleFunction function) { State().next_exits_thread[function] = true; }
#endif

int KzdDoubleCallCount(KzdDoubleFunction function) {
  const Recorder& state = State();
  const std::size_t counts[] = {state.builds.size(), state.writes.size(), state.closes.size()};
  return static_cast<int>(counts[function]);
}

const KzdDoubleBuildCall* KzdDoubleBuildCallAt(int index) { return At(State().builds, index); }

const KzdDoubleWriteCall* KzdDoubleWriteCallAt(int index) {
  const RecordedWrite* record = At(State().writes, index);
  return record != nullptr ? &record->call : nullptr;
}

char* KzdDoubleCloseCallAt(int index) {
  char* const* name = At(State().closes, index);
  return name != nullptr ? *name : nullptr;
}

}  // extern "C"
