// A source's next frame read on one thread of the run's own while the
// current one is written: the read and the plug-in's conversion overlap
// without a thread started for every frame.
#ifndef KZD_TOOL_READ_AHEAD_H
#define KZD_TOOL_READ_AHEAD_H

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "inputs/frame_source.h"

namespace kzd_tool {

class ReadAhead {
 public:
  explicit ReadAhead(FrameSource& source);
  // Ends the thread, once a read under way has given up waiting for input.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Starts reading the next frame into `frame`; one read at a time.
  void Start(std::uint8_t* frame);
  // Waits for the read started last: what FrameSource::Next returned, or
  // what it threw, thrown here.
  bool Wait();

 private:
  void Run();

  FrameSource& source_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint8_t* frame_ = nullptr;  // the frame to read into; null when none is asked for
  bool got_ = false;
  bool ending_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: started once everything it uses is
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_READ_AHEAD_H
