#include "inputs/read_ahead.h"

#include <utility>

#include "support/stop_signals.h"

namespace kzd_tool {

ReadAhead::ReadAhead(FrameSource& source) : source_(source), thread_([this] { Run(); }) {}

ReadAhead::~ReadAhead() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A read still under way means the command ended early, on a failure or
    // a stop: the frame it reads is not wanted, and a producer that stalls
    // must not keep the command from closing its file and saying why.
    if (frame_ != nullptr) {
      StopWaitingForInput();
    }
    changed_.wait(lock, [this] { return frame_ == nullptr; });
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAhead::Start(std::uint8_t* frame) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    frame_ = frame;
    error_ = nullptr;
  }
  changed_.notify_all();
}

bool ReadAhead::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return frame_ == nullptr; });
  if (error_) {
    std::rethrow_exception(std::exchange(error_, nullptr));
  }
  return got_;
}

void ReadAhead::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || frame_ != nullptr; });
    if (ending_) {
      return;
    }
    std::uint8_t* const frame = frame_;
    lock.unlock();
    bool got = false;
    std::exception_ptr error;
    try {
      got = source_.Next(frame);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    got_ = got;
    error_ = error;
    frame_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace kzd_tool
