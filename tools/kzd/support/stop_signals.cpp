#include "support/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "support/errors.h"

namespace kzd_tool {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t stop_signal = 0;
// The self-pipe: its write end gets a byte per signal and is never read, so
// the read end stays readable for every later poll.
int wake_pipe[2] = {-1, -1};
// The same for StopWaitingForInput, apart so that nothing taking the signal
// pipe's byte for a signal sees one that never came.
int give_up_pipe[2] = {-1, -1};
std::atomic<bool> giving_up{false};

void OnStopSignal(int signal) {
  const int saved_errno = errno;
  if (stop_signal == 0) {
    stop_signal = signal;
  }
  const char byte = 1;
  // A full pipe is already readable; nothing else can go wrong that matters.
  [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

void CatchStopSignals() {
  if ((wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) ||
      (give_up_pipe[0] < 0 && pipe2(give_up_pipe, O_CLOEXEC | O_NONBLOCK) != 0)) {
    throw Failure(std::string("cannot create the signal pipe: ") + std::strerror(errno));
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) {
    sigaction(signal, &action, nullptr);
  }
}

int StopSignal() { return stop_signal; }

int StopWakeDescriptor() { return wake_pipe[0]; }

bool WaitForInput(int fd, const std::string& name) {
  const auto given_up = [] { return StopSignal() != 0 || giving_up.load(); };
  for (;;) {
    if (given_up()) {
      return false;
    }
    // Before CatchStopSignals both pipes are -1, which poll passes over.
    pollfd waits[3] = {{fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}, {give_up_pipe[0], POLLIN, 0}};
    const int ready = poll(waits, 3, -1);
    if (ready < 0 && errno != EINTR) {
      throw Failure("cannot wait for " + name + ": " + std::strerror(errno));
    }
    if (ready > 0 && waits[0].revents != 0) {
      return !given_up();
    }
  }
}

void StopWaitingForInput() {
  giving_up.store(true);
  const char byte = 1;
  // Before CatchStopSignals, which kzd calls first, the write fails harmlessly.
  [[maybe_unused]] const ssize_t ignored = write(give_up_pipe[1], &byte, 1);
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "signal " + std::to_string(signal);
  }
}

StopSignalsBlocked::StopSignalsBlocked() {
  sigset_t stop;
  sigemptyset(&stop);
  for (const int signal : kStopSignals) {
    sigaddset(&stop, signal);
  }
  pthread_sigmask(SIG_BLOCK, &stop, &previous_);
}

StopSignalsBlocked::~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace kzd_tool
