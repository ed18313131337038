// The ffmpeg libraries' log: their lines go out as kzd's own, within kzd's
// -q and -v, and the errors one of their objects reports can be caught.
#ifndef KZD_TOOL_LIBRARY_LOG_H
#define KZD_TOOL_LIBRARY_LOG_H

#include <string>

namespace kzd_tool {

// From now on the libraries' log lines go to standard error as kzd's own
// ("kzd: [mov] ..."), those above `level` (AV_LOG_WARNING...) left out.
void RouteLibraryLog(int level);

// What the library object `context` (a demuxer's AVFormatContext, say)
// logs at the error level or worse while this lives, from any thread and
// whatever -q or -v print: a demuxer that reads past data it cannot use
// says so only there. Needs the routing above.
class LoggedErrors {
 public:
  explicit LoggedErrors(const void* context);
  ~LoggedErrors();
  LoggedErrors(const LoggedErrors&) = delete;
  LoggedErrors& operator=(const LoggedErrors&) = delete;

  // The lines caught since the last call, without the libraries' prefix,
  // "; " between them; "" when there were none.
  std::string Take();

 private:
  friend void CatchError(const void* context, const char* text);
  const void* context_;
  std::string caught_;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_LIBRARY_LOG_H
