// INT, TERM, HUP and QUIT ask a command to stop, not to die: the handler only
// records the signal and wakes whatever waits on input, so that the command
// can still close its output (a KZD file then keeps every frame written) and
// exit with the shell's status for the signal, 128 + its number.
#ifndef KZD_TOOL_STOP_SIGNALS_H
#define KZD_TOOL_STOP_SIGNALS_H

#include <signal.h>

#include <string>

namespace kzd_tool {

// Installs the handlers, without SA_RESTART, so that a blocked system call
// returns; call it before any output is opened. Throws Failure.
void CatchStopSignals();

// The first stop signal that arrived, or 0.
int StopSignal();

// A descriptor that is readable once a stop signal has arrived, to poll
// beside an input that may stall; -1 before CatchStopSignals.
int StopWakeDescriptor();

// Waits until `fd` (named `name` in errors) has data or its end, or a stop
// signal arrived, or StopWaitingForInput was called; false for those. A
// producer that stalls must not keep a stop waiting. Throws Failure when the
// wait itself fails.
bool WaitForInput(int fd, const std::string& name);

// Makes every wait in WaitForInput, under way or to come, give up as a stop
// signal would, though none came: once a command has failed, a producer
// that stalls must not hold back its report and its exit. From any thread.
void StopWaitingForInput();

// "SIGTERM" and so on.
std::string SignalName(int signal);

// Blocks the stop signals on the calling thread while it lives. Threads
// started meanwhile inherit the mask and never take a stop signal, so that
// it interrupts the thread that may be waiting on an output.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_STOP_SIGNALS_H
