// stdio streams whose writes give up at a stop signal. A write into a pipe
// whose reader has stalled blocks; a signal cuts it short, but stdio writes
// the rest at once and blocks again, until a second signal. These streams
// wait for the descriptor and for a stop signal together, and once a signal
// has come they write only what goes out without waiting, then fail with
// EINTR: a regular file still gets its last lines, a stalled pipe does not
// hold the command.
#ifndef KZD_TOOL_STOPPABLE_STREAM_H
#define KZD_TOOL_STOPPABLE_STREAM_H

#include <cstdio>

namespace kzd_tool {

// A buffered stream writing to `fd`; fclose closes `fd` when `owns_fd`.
// Null, with errno set, when it cannot be made.
std::FILE* OpenStoppableStream(int fd, bool owns_fd);

// Puts such a stream over descriptor 1 in the place of stdout, so that
// everything printed stops as the exports do. Call it before anything is
// printed: what the old stdout held would be written after the new one.
void MakeStandardOutputStoppable();

}  // namespace kzd_tool

#endif  // KZD_TOOL_STOPPABLE_STREAM_H
