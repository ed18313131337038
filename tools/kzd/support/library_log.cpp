#include "support/library_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace kzd_tool {
namespace {

std::atomic<int> log_level{AV_LOG_WARNING};

// The objects whose errors are caught, and the lock that keeps what they
// caught, and themselves, while a line is handed to them.
std::mutex watches_lock;
std::vector<LogWatch*>& Watches() {
  static std::vector<LogWatch*> watches;
  return watches;
}

}  // namespace

void CatchLine(const void* context, int level, const char* text) {
  const std::lock_guard<std::mutex> lock(watches_lock);
  for (LogWatch* watch : Watches()) {
    if (watch->context_ == context) {
      watch->Catch(level, text);
    }
  }
}

namespace {

// Called from any of the libraries' threads. A line may come in pieces;
// the libraries keep what began it, and this prints only whole lines.
void LogLine(void* context, int level, const char* format, va_list arguments) {
  if (level <= AV_LOG_WARNING && context != nullptr) {
    va_list copy;
    va_copy(copy, arguments);
    char text[1024];
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    CatchLine(context, level, text);
  }
  if (level > log_level.load(std::memory_order_relaxed)) {
    return;
  }
  thread_local int print_prefix = 1;
  thread_local std::string pending;
  char line[1024];
  av_log_format_line2(context, level, format, arguments, line, sizeof line, &print_prefix);
  pending += line;
  if (!pending.empty() && pending.back() == '\n') {
    std::fprintf(stderr, "kzd: %s", pending.c_str());
    pending.clear();
  }
}

}  // namespace

void RouteLibraryLog(int level) {
  log_level.store(level, std::memory_order_relaxed);
  av_log_set_level(level);
  av_log_set_callback(LogLine);
  // SVT-AV1 prints its own lines, past the libraries' log, at the level its
  // environment asks for and its notes when that says nothing: the same
  // level, unless the user has set one. Before any thread of the libraries
  // can read the environment.
  setenv("SVT_LOG", level >= AV_LOG_INFO ? "3" : (level >= AV_LOG_ERROR ? "1" : "0"), 0);
}

LogWatch::LogWatch(const void* context) : context_(context) {
  const std::lock_guard<std::mutex> lock(watches_lock);
  Watches().push_back(this);
}

LogWatch::~LogWatch() {
  const std::lock_guard<std::mutex> lock(watches_lock);
  std::vector<LogWatch*>& watches = Watches();
  watches.erase(std::find(watches.begin(), watches.end(), this));
}

void LoggedErrors::Catch(int level, const char* text) {
  if (level <= AV_LOG_ERROR) {
    if (caught_.empty()) {
      caught_at_ = where_ ? where_() : -1;
    }
    caught_ += text;
  }
}

std::string LoggedErrors::Take(std::int64_t* at) {
  std::string text;
  {
    const std::lock_guard<std::mutex> lock(watches_lock);
    text.swap(caught_);
    if (at != nullptr) {
      *at = caught_at_;
    }
  }
  // Each line once: a demuxer that reads a place again says it again.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) {
      lines.push_back(line);
    }
  }
  std::string joined;
  for (const std::string& line : lines) {
    joined += (joined.empty() ? "" : "; ") + line;
  }
  return joined;
}

void ReportedCorruptPackets::Catch(int level, const char* text) {
  int stream = -1;
  char dts[32] = {};
  if (level != AV_LOG_WARNING ||
      std::sscanf(text, "Packet corrupt (stream = %d, dts = %31[^)])", &stream, dts) != 2) {
    return;
  }
  char* end = nullptr;
  const long long value = std::strtoll(dts, &end, 10);
  if (end != dts && *end == '\0') {
    caught_.emplace_back(stream, value);
  }
}

std::vector<std::int64_t> ReportedCorruptPackets::Take(int stream) {
  std::vector<std::pair<int, std::int64_t>> caught;
  {
    const std::lock_guard<std::mutex> lock(watches_lock);
    caught.swap(caught_);
  }
  std::vector<std::int64_t> reports;
  for (const auto& [of, dts] : caught) {
    if (of == stream) {
      reports.push_back(dts);
    }
  }
  return reports;
}

}  // namespace kzd_tool
