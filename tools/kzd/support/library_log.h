// The ffmpeg libraries' log: their lines go out as kzd's own, within kzd's
// -q and -v, and the errors one of their objects reports can be caught.
#ifndef KZD_TOOL_LIBRARY_LOG_H
#define KZD_TOOL_LIBRARY_LOG_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kzd_tool {

// From now on the libraries' log lines go to standard error as kzd's own
// ("kzd: [mov] ..."), those above `level` (AV_LOG_WARNING...) left out.
void RouteLibraryLog(int level);

// What one library object (a demuxer's AVFormatContext, say) logs while
// a watch on it lives, from any thread and whatever -q or -v print. Needs
// the routing above.
class LogWatch {
 public:
  explicit LogWatch(const void* context);
  virtual ~LogWatch();
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;

 private:
  friend void CatchLine(const void* context, int level, const char* text);
  // Called under the watches' lock, a call for each piece of a line.
  virtual void Catch(int level, const char* text) = 0;
  const void* context_;
};

// The lines the object logs at the error level or worse: a demuxer that
// reads past data it cannot use says so only there. `where`, asked as the
// first of them comes, says where the object was (a demuxer's place in
// its input).
class LoggedErrors final : public LogWatch {
 public:
  explicit LoggedErrors(const void* context, std::function<std::int64_t()> where = {})
      : LogWatch(context), where_(std::move(where)) {}

  // The lines caught since the last call, without the libraries' prefix,
  // "; " between them; "" when there were none. `*at`, where given, gets
  // what `where` said as the first of them came (-1 without a `where`).
  std::string Take(std::int64_t* at = nullptr);

 private:
  void Catch(int level, const char* text) override;
  const std::function<std::int64_t()> where_;
  std::string caught_;
  std::int64_t caught_at_ = -1;
};

// The decoding timestamps of the packets that a demuxer read
// flagged as corrupt, which libavformat reports as it reads each of them
// ("Packet corrupt (stream = 0, dts = 133200)"). Where a parser cuts the
// demuxer's chunks into pictures, this is the only word of which chunk was
// flagged: the parser gives a chunk's flag to the picture that the chunk's
// first bytes complete, the one before, and none at all when that chunk is
// the first.
class ReportedCorruptPackets final : public LogWatch {
 public:
  using LogWatch::LogWatch;

  // The timestamps reported for `stream`'s packets since the last call, in
  // the order they came; the others' are dropped, and so are reports on a
  // packet without a timestamp, which cannot be placed.
  std::vector<std::int64_t> Take(int stream);

 private:
  void Catch(int level, const char* text) override;
  std::vector<std::pair<int, std::int64_t>> caught_;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_LIBRARY_LOG_H
