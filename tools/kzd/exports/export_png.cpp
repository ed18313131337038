// One RGBA PNG per frame, the colours by the inverse BT.601 transform.
//
// Turning a frame into RGBA and compressing it take far longer than reading
// it, so frames are encoded on worker threads while this thread reads the
// next ones. The files are still written one by one, in frame order, by
// this thread, so that a failure leaves every frame before it complete and
// none after it. At most `limit_` frames are in flight, which bounds memory.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "exports/export_format.h"
#include "exports/woven_frame.h"
#include "inverse_colour.h"
#include "support/errors.h"
#include "support/output_file.h"
#include "support/png_codec.h"
#include "support/stop_signals.h"

namespace kzd_tool {
namespace {

// Frames in flight take their planes, their RGBA picture while encoded and
// their PNG: together well under six times the RGBA picture.
constexpr std::size_t kInFlightBytes = std::size_t{1} << 30;
constexpr std::size_t kBytesPerFrameInFlight = 6;

class PngExport : public ExportFormat {
 public:
  PngExport(FrameName name, const kzd::FileInfo& info, int level, unsigned threads)
      : name_(std::move(name)), info_(info), level_(level) {
    const std::size_t frame_bytes = 4 * std::size_t(info.width) * std::size_t(info.height);
    limit_ = std::clamp<std::size_t>(
        kInFlightBytes / (kBytesPerFrameInFlight * std::max<std::size_t>(frame_bytes, 1)), 1,
        2 * std::size_t(threads));
    StartWorkers(std::max(threads, 1u));
  }

  // Frames not yet written by then are dropped: an error is on its way out.
  ~PngExport() override { StopWorkers(); }

  void Write(std::size_t index, kzd::Planes& planes) override {
    auto frame = std::make_unique<Frame>();
    frame->index = index;
    std::swap(frame->planes, planes);
    if (!spare_.empty()) {
      std::swap(planes, spare_.back());
      spare_.pop_back();
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      waiting_.push_back(frame.get());
    }
    in_flight_.push_back(std::move(frame));
    work_ready_.notify_one();
    WriteFinished(in_flight_.size() >= limit_);
  }

  // The frames in flight are few and encoded side by side: a stop signal
  // waits for them.
  std::size_t Finish() override {
    while (!in_flight_.empty()) {
      WriteFinished(true);
    }
    StopWorkers();
    return 0;
  }

 private:
  struct Frame {
    std::size_t index = 0;
    kzd::Planes planes;
    std::vector<std::uint8_t> png;  // set by a worker, with done
    std::string error;
    bool done = false;
  };

  void Work() {
    std::vector<std::uint8_t> rgba;
    for (;;) {
      Frame* frame = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) {
          return;
        }
        frame = waiting_.front();
        waiting_.pop_front();
      }
      std::vector<std::uint8_t> png;
      std::string error;
      try {
        png = Encode(*frame, rgba);
      } catch (const std::exception& e) {
        error = e.what();
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        frame->png.swap(png);
        frame->error = error;
        frame->done = true;
      }
      frame_done_.notify_all();
    }
  }

  std::vector<std::uint8_t> Encode(const Frame& frame, std::vector<std::uint8_t>& rgba) const {
    const WovenFrame woven(info_, frame.planes);
    const std::size_t line_bytes = 4 * std::size_t(woven.width());
    rgba.resize(line_bytes * std::size_t(woven.height()));
    for (std::int32_t y = 0; y < woven.height(); ++y) {
      kzd::UyvyLineToRgba(woven.VideoLine(y), woven.has_alpha() ? woven.AlphaLine(y) : nullptr, woven.width(),
                          rgba.data() + std::size_t(y) * line_bytes);
    }
    return EncodePng(std::uint32_t(woven.width()), std::uint32_t(woven.height()), PngColour::kRgba, 8,
                     rgba.data(), rgba.size(), level_);
  }

  // Writes the finished frames from the oldest on, first waiting for the
  // oldest when `wait` is set.
  void WriteFinished(bool wait) {
    while (!in_flight_.empty()) {
      Frame& oldest = *in_flight_.front();
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!oldest.done && !wait) {
          return;
        }
        frame_done_.wait(lock, [&oldest] { return oldest.done; });
      }
      wait = false;
      const std::string name = name_(oldest.index);
      if (!oldest.error.empty()) {
        throw Failure("frame " + std::to_string(oldest.index) + ": PNG " + name + ": " + oldest.error);
      }
      // Whole or not at all: a full disk must not leave half a picture.
      OutputFile out(name, OutputFile::Landing::kWhole);
      out.Write(oldest.png.data(), oldest.png.size());
      out.Close();
      spare_.push_back(std::move(oldest.planes));
      in_flight_.pop_front();
    }
  }

  // As many as the system gives, up to `count`: fewer only slow the export.
  // A stop signal must reach this thread, which may be blocked writing a
  // frame into a pipe, not a worker.
  void StartWorkers(unsigned count) {
    const StopSignalsBlocked for_the_workers;
    try {
      while (workers_.size() < count) {
        workers_.emplace_back([this] { Work(); });
      }
    } catch (const std::system_error& e) {
      if (workers_.empty()) {
        throw Failure(std::string("cannot start a thread to encode PNG frames: ") + e.what());
      }
    }
  }

  void StopWorkers() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) {
      worker.join();
    }
    workers_.clear();
  }

  FrameName name_;
  kzd::FileInfo info_;
  int level_;
  std::size_t limit_ = 1;
  std::deque<std::unique_ptr<Frame>> in_flight_;  // oldest first; this thread's only
  std::vector<kzd::Planes> spare_;                // the planes of written frames, for reuse

  std::mutex mutex_;  // guards what follows and every Frame's results
  std::condition_variable work_ready_;
  std::condition_variable frame_done_;
  std::deque<Frame*> waiting_;  // handed over, not yet taken by a worker
  bool stopping_ = false;

  std::vector<std::thread> workers_;
};

}  // namespace

std::unique_ptr<ExportFormat> MakePngExport(FrameName name, const kzd::FileInfo& info, int level,
                                            unsigned threads) {
  return std::make_unique<PngExport>(std::move(name), info, level, threads);
}

}  // namespace kzd_tool
