// Writes that end early: killed, stopped by a signal (also while an input
// or an output pipe stalls), or refused by a full disk or a file-size limit.
// The frames written before stay in the file and verify. Readings a stop
// signal or a replacing writer cuts short say so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "expected_frames.h"
#include "kzd_format.h"
#include "kzd_run.h"
#include "plane_comparison.h"
#include "random_bytes.h"

namespace kzd_test {
namespace {

constexpr std::int32_t kWidth = 256;
constexpr std::int32_t kHeight = 128;
const std::string kSize = "256x128";
// Header plus two fields of UYVY and two of alpha.
constexpr std::uint64_t kRecordBytes = 40 + 2 * kWidth * kHeight + kWidth * kHeight;

// The number that follows `label` in `text`, or -1.
long long NumberAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + label.size());
}

// The frame count `kzd info --json` gives, or -1.
long long FrameCount(const Outcome& info) { return NumberAfter(info.out, "\"frame_count\": "); }

// `kzd` verifies, and its frames are the first frames of the pattern.
void ExpectPatternFrames(const std::string& kzd, long long count) {
  const Outcome info = Kzd({"info", kzd, "--json"});
  EXPECT_EQ(info.exit_code, 0) << info;
  EXPECT_EQ(FrameCount(info), count) << info;
  const std::string uyvy_path = kzd + ".uyvy";
  const Outcome exported = Kzd({"export", kzd, "-o", uyvy_path, "--format", "uyvy"});
  ASSERT_EQ(exported.exit_code, 0) << exported;
  const Bytes uyvy = Load(uyvy_path);
  EXPECT_TRUE(wirlo_test::SamePlane(ExpectedPatternUyvy(kWidth, kHeight, std::size_t(count)), uyvy.data(),
                                    uyvy.size(), 2 * kWidth));
}

// `kzd` was closed by its writer and holds three frames or more, the first
// frames of the pattern.
void ExpectClosedWithPatternFrames(const std::string& kzd) {
  const Outcome info = Kzd({"info", kzd, "--json"});
  EXPECT_NE(info.out.find("\"closed\": true"), std::string::npos) << info;
  const long long count = FrameCount(info);
  EXPECT_GE(count, 3);
  ExpectPatternFrames(kzd, count);
}

// N in "frame N: VTWrite failed: ...<reason>", or -1.
long long FailedFrame(const Outcome& write, const std::string& reason) {
  const std::size_t failed = write.err.find(": VTWrite failed: ");
  if (failed == std::string::npos || write.err.find(reason, failed) == std::string::npos) {
    return -1;
  }
  return NumberAfter(write.err.substr(0, failed), ": frame ");
}

// Starts an endless write of the pattern and, once it has written more than
// three frames (so that the signal may well land inside the fourth), sends
// it `signal` and waits for its end; `meanwhile` runs just before the signal.
Outcome WriteUntil(int signal, const std::string& kzd, const std::function<void()>& meanwhile = {}) {
  const pid_t pid = StartKzd({"write", kzd, "--size", kSize, "--frames", "4294967296", "-q"});
  if (pid <= 0) {
    return {};
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto written = [&kzd] {
    std::error_code missing;
    const std::uintmax_t size = std::filesystem::file_size(kzd, missing);
    return missing ? 0 : size;
  };
  while (written() <= 64 + 3 * kRecordBytes && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (meanwhile) {
    meanwhile();
  }
  kill(pid, signal);
  return Wait(pid);
}

TEST(InterruptedWrite, AKilledWriteLeavesItsCompleteFramesRecoverable) {
  const Folder folder;
  const std::string kzd = folder / "killed.kzd";
  const Outcome killed = WriteUntil(SIGKILL, kzd);
  ASSERT_EQ(killed.signal, SIGKILL) << "the write ended before it was killed: " << killed;

  const Outcome info = Kzd({"info", kzd});
  EXPECT_EQ(info.exit_code, 0) << info;
  EXPECT_NE(info.out.find("not closed (the writer did not finish): recovered"), std::string::npos) << info;
  const long long count = FrameCount(Kzd({"info", kzd, "--json"}));
  EXPECT_GE(count, 3);
  ExpectPatternFrames(kzd, count);
}

TEST(InterruptedWrite, RepairClosesAKilledWritesFileWithItsCompleteFrames) {
  const Folder folder;
  const std::string kzd = folder / "killed.kzd";
  ASSERT_EQ(WriteUntil(SIGKILL, kzd).signal, SIGKILL);
  const long long count = FrameCount(Kzd({"info", kzd, "--json"}));
  ASSERT_GE(count, 3);
  const std::string repaired = folder / "repaired.kzd";
  const Outcome repair = Kzd({"repair", kzd, "-o", repaired});
  EXPECT_EQ(repair.exit_code, 0) << repair;
  const Outcome info = Kzd({"info", repaired, "--json"});
  EXPECT_NE(info.out.find("\"closed\": true"), std::string::npos) << info;
  ExpectPatternFrames(repaired, count);
}

// Two processes writing one name: the second, even told to overwrite, is
// refused while the first writes, and the first's file stays whole; a
// repair meanwhile copies the frames written so far.
TEST(ConcurrentWrite, ASecondWriterOfTheSameFileIsRefused) {
  const Folder folder;
  const std::string kzd = folder / "take.kzd";
  const std::string copy = folder / "copy.kzd";
  Outcome second;
  Outcome repair;
  const Outcome first = WriteUntil(SIGTERM, kzd, [&] {
    second = Kzd({"write", kzd, "-y", "--size", "8x4", "--frames", "2", "-q"});
    repair = Kzd({"repair", kzd, "-o", copy});
  });
  EXPECT_EQ(second.exit_code, 1) << second;
  EXPECT_NE(second.err.find("is being written by another process"), std::string::npos) << second;
  // Meanwhile the frames written so far can be taken, and it is said why
  // there are not more.
  EXPECT_EQ(repair.exit_code, 0) << repair;
  EXPECT_NE(repair.err.find("is being written by another process; copying the frames it has so far"),
            std::string::npos)
      << repair;
  ExpectClosedWithPatternFrames(copy);
  EXPECT_EQ(first.exit_code, 128 + SIGTERM) << first;
  ExpectClosedWithPatternFrames(kzd);
}

// `kzd write -y` over an existing file empties it and writes it again;
// `kzd info` meanwhile reports a file being written or a closed one, each
// whole, never damage or a file too short, however the two interleave.
TEST(ConcurrentWrite, InfoDuringAReplacingWriteSeesItBeingWritten) {
  const Folder folder;
  const std::string kzd = folder / "take.kzd";
  ASSERT_TRUE(WritePatternFile(kzd, kSize, 6));
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    while (writing) {
      const Outcome written = Kzd({"write", kzd, "-y", "-q", "--size", kSize, "--frames", "6"});
      EXPECT_EQ(written.exit_code, 0) << written;
    }
  });
  int being_written = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end && !HasFailure()) {
    const Outcome info = Kzd({"info", kzd});
    EXPECT_EQ(info.exit_code, 0) << info;
    being_written += info.out.find("being written by another process") != std::string::npos;
  }
  writing = false;
  writer.join();
  EXPECT_GT(being_written, 0) << "no reading overlapped a write";
}

// A frame that a replacing write changes under the reading is no damage:
// the commands that go past damaged frames fail, saying that the file is
// being written, instead of leaving frames out and succeeding; the export
// that stops at damage does not offer to skip it.
TEST(ConcurrentWrite, ReadingsThatAReplacingWriteChangesFail) {
  const Folder folder;
  const std::string kzd = folder / "take.kzd";
  constexpr int kFrames = 150;
  ASSERT_TRUE(WritePatternFile(kzd, kSize, kFrames));
  const std::string uyvy = folder / "copy.uyvy";
  const struct {
    const char* name;
    std::vector<std::string> args;
  } commands[] = {
      {"repair", {"repair", kzd, "-o", folder / "copy.kzd", "-y", "-q"}},
      {"export --skip-damaged",
       {"export", kzd, "-o", uyvy, "--format", "uyvy", "--skip-damaged", "-y", "-q"}},
      {"export --repeat-previous",
       {"export", kzd, "-o", uyvy, "--format", "uyvy", "--repeat-previous", "-y", "-q"}},
      {"export", {"export", kzd, "-o", uyvy, "--format", "uyvy", "-y", "-q"}},
  };
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    while (writing) {
      const Outcome written =
          Kzd({"write", kzd, "-y", "-q", "--size", kSize, "--frames", std::to_string(kFrames)});
      EXPECT_EQ(written.exit_code, 0) << written;
    }
  });
  // Until every command has been caught by a change at least once.
  std::vector<int> changed(std::size(commands));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end && !HasFailure() &&
         std::count(changed.begin(), changed.end(), 0) > 0) {
    for (std::size_t i = 0; i < std::size(commands); ++i) {
      const Outcome run = Kzd(commands[i].args);
      const char* const command = commands[i].name;
      for (const char* loss : {"dropped frame", "left out", "repeats the frame", "--skip-damaged"}) {
        EXPECT_EQ(run.err.find(loss), std::string::npos) << command << ": " << run;
      }
      if (run.exit_code != 0) {
        EXPECT_EQ(run.exit_code, 1) << command << ": " << run;
        EXPECT_NE(run.err.find("being written by another process"), std::string::npos)
            << command << ": " << run;
        changed[i] += run.err.find(" changed ") != std::string::npos;
      }
    }
  }
  writing = false;
  writer.join();
  // A failure above ended the loop early, before every command was caught.
  for (std::size_t i = 0; i < std::size(commands) && !HasFailure(); ++i) {
    EXPECT_GT(changed[i], 0) << "no reading by " << commands[i].name << " was changed under it";
  }
}

TEST(InterruptedWrite, ATerminatedWriteStopsAndClosesTheFile) {
  const Folder folder;
  const std::string kzd = folder / "stopped.kzd";
  const Outcome stopped = WriteUntil(SIGTERM, kzd);
  EXPECT_EQ(stopped.exit_code, 128 + SIGTERM) << stopped;
  ExpectClosedWithPatternFrames(kzd);
}

struct Stopped {
  int status = 0;  // as waitpid gives it
  std::chrono::steady_clock::duration took{};
};

// Waits up to `most` for the end, killing the process after that so that
// no test hangs.
Stopped WaitAtMost(pid_t pid, std::chrono::seconds most) {
  Stopped stopped;
  const auto start = std::chrono::steady_clock::now();
  pid_t ended = 0;
  while ((ended = waitpid(pid, &stopped.status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - start < most) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stopped.took = std::chrono::steady_clock::now() - start;
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &stopped.status, 0);
  }
  return stopped;
}

// Sends `signal` and waits up to 5 seconds for the end.
Stopped SignalAndWait(pid_t pid, int signal) {
  kill(pid, signal);
  return WaitAtMost(pid, std::chrono::seconds(5));
}

struct StallCase {
  const char* name;
  int signal;
  bool through_standard_input;  // "-" with the pipe as standard input, or the pipe's path
};

class StalledInput : public ::testing::TestWithParam<StallCase> {};

// A producer writes two and a half raw frames into a pipe and then stalls
// with the pipe open. The stop signal must still close the file with the
// two whole frames, within a second, and exit 128 + the signal.
TEST_P(StalledInput, AStopSignalClosesTheFileWithinASecond) {
  const StallCase& c = GetParam();
  constexpr std::size_t kFrameBytes = 4 * 8 * 4;
  const Folder folder;
  const std::string fifo = folder / "frames.fifo";
  const std::string kzd = folder / "stalled.kzd";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  RunOptions options;
  if (c.through_standard_input) {
    options.input = fifo;
  }
  const pid_t pid =
      StartKzd({"write", kzd, "--raw", "8x4", c.through_standard_input ? "-" : fifo, "-q"}, options);
  ASSERT_GT(pid, 0);
  const int producer = open(fifo.c_str(), O_WRONLY);  // waits for kzd to open its end
  ASSERT_GE(producer, 0) << std::strerror(errno);
  const Bytes frames = wirlo_test::RandomBytes(5 * kFrameBytes / 2, 12);
  ASSERT_EQ(write(producer, frames.data(), frames.size()), ssize_t(frames.size()));

  // Both whole frames are in the file before the signal.
  constexpr std::uint64_t kTwoFrames = 64 + 2 * (40 + 3 * 8 * 4);
  std::error_code missing;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((std::filesystem::file_size(kzd, missing) < kTwoFrames || missing) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const Stopped stopped = SignalAndWait(pid, c.signal);
  close(producer);
  EXPECT_LT(stopped.took, std::chrono::seconds(1));
  ASSERT_TRUE(WIFEXITED(stopped.status)) << "ended by signal " << WTERMSIG(stopped.status);
  EXPECT_EQ(WEXITSTATUS(stopped.status), 128 + c.signal);
  const Outcome info = Kzd({"info", kzd, "--json"});
  EXPECT_EQ(info.exit_code, 0) << info;
  EXPECT_NE(info.out.find("\"closed\": true"), std::string::npos) << info;
  EXPECT_EQ(FrameCount(info), 2) << info;
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledInput,
                         ::testing::Values(StallCase{"sigterm_stdin", SIGTERM, true},
                                           StallCase{"sigint_stdin", SIGINT, true},
                                           StallCase{"sighup_path", SIGHUP, false},
                                           StallCase{"sigquit_path", SIGQUIT, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A producer whose open of the pipe waits for its reader, writes whole
// frames and closes: whatever kzd looks at before it reads must not open
// the pipe, or the producer writes into a reader that then goes away.
TEST(PipeInput, AProducerThatOpensTheNamedPipeFirstLosesNoFrame) {
  const Folder folder;
  const std::string nut = folder / "in.nut";
  const Outcome made = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                   "testsrc2=s=8x4:r=25:d=0.2", "-c:v", "ffv1", "-f", "nut", nut});
  ASSERT_EQ(made.exit_code, 0) << made;
  const struct {
    const char* name;
    std::vector<std::string> input;  // PIPE: the pipe's path
    Bytes stream;
    long long frames;
  } cases[] = {
      {"raw frames", {"--raw", "8x4", "PIPE"}, wirlo_test::RandomBytes(2 * 4 * 8 * 4, 5), 2},
      {"video", {"PIPE"}, Load(nut), 5},
  };
  for (const auto& c : cases) {
    const std::string fifo = folder / "frames.fifo";
    const std::string kzd = folder / "piped.kzd";
    std::filesystem::remove(fifo);
    std::filesystem::remove(kzd);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    std::vector<std::string> args{"write", kzd, "-q"};
    for (const std::string& arg : c.input) {
      args.push_back(arg == "PIPE" ? fifo : arg);
    }
    const pid_t pid = StartKzd(args);
    ASSERT_GT(pid, 0);
    const int producer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(producer, 0) << std::strerror(errno);
    // SIGPIPE, should kzd have closed its end, is a failed write here; it is
    // restored before any other kzd starts, which would inherit it ignored.
    const auto pipe_signal = signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write(producer, c.stream.data(), c.stream.size()), ssize_t(c.stream.size()))
        << c.name << ": " << std::strerror(errno);
    signal(SIGPIPE, pipe_signal);
    close(producer);
    const Stopped ended = WaitAtMost(pid, std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(ended.status))
        << c.name << ": kzd write did not end: signal " << WTERMSIG(ended.status);
    EXPECT_EQ(WEXITSTATUS(ended.status), 0) << c.name;
    const Outcome info = Kzd({"info", kzd, "--json"});
    EXPECT_EQ(info.exit_code, 0) << c.name << ": " << info;
    EXPECT_EQ(FrameCount(info), c.frames) << c.name << ": " << info;
  }
}

// A video stream stalls the same way, inside the demuxer's reads: the
// frames decoded before the stall are kept and the signal still ends it.
TEST(StalledVideo, AStopSignalClosesTheFileWithinASecond) {
  constexpr int kFrames = 50;
  const Folder folder;
  const std::string nut = folder / "in.nut";
  const Outcome made = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                   "testsrc2=s=8x4:r=25:d=2", "-c:v", "ffv1", "-f", "nut", nut});
  ASSERT_EQ(made.exit_code, 0) << made;
  const std::string fifo = folder / "video.fifo";
  const std::string kzd = folder / "stalled.kzd";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  RunOptions options;
  options.input = fifo;
  const pid_t pid = StartKzd({"write", kzd, "-", "-q"}, options);
  ASSERT_GT(pid, 0);
  const int producer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(producer, 0) << std::strerror(errno);
  const Bytes stream = Load(nut);
  ASSERT_EQ(write(producer, stream.data(), stream.size()), ssize_t(stream.size()));

  constexpr std::uint64_t kAllFrames = 64 + kFrames * (40 + 3 * 8 * 4);
  std::error_code missing;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((std::filesystem::file_size(kzd, missing) < kAllFrames || missing) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const Stopped stopped = SignalAndWait(pid, SIGTERM);
  close(producer);
  EXPECT_LT(stopped.took, std::chrono::seconds(1));
  ASSERT_TRUE(WIFEXITED(stopped.status)) << "ended by signal " << WTERMSIG(stopped.status);
  EXPECT_EQ(WEXITSTATUS(stopped.status), 128 + SIGTERM);
  const Outcome info = Kzd({"info", kzd, "--json"});
  EXPECT_EQ(info.exit_code, 0) << info;
  EXPECT_NE(info.out.find("\"closed\": true"), std::string::npos) << info;
  EXPECT_EQ(FrameCount(info), kFrames) << info;
}

// A write that fails while the next frame's read waits on a producer that
// has stalled with its pipe open: the failure must not wait for the
// producer. kzd closes the file with what fitted, names the frame and exits
// 1 by itself, long before the producer gives up.
TEST(StalledInput, AFailedWriteDoesNotWaitForTheProducer) {
  constexpr std::uint64_t kRecordBytes = 40 + 3 * 8 * 4;  // one 8x4 frame in the file
  const Folder folder;
  const std::string nut = folder / "in.nut";
  const Outcome made = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                   "testsrc2=s=8x4:r=25:d=2", "-c:v", "ffv1", "-f", "nut", nut});
  ASSERT_EQ(made.exit_code, 0) << made;
  const struct {
    const char* name;
    std::vector<std::string> input;
    Bytes stream;
    long long fitting;  // frames that fit the file-size limit: the last whole one sent fails
  } cases[] = {
      {"raw frames", {"--raw", "8x4", "-"}, wirlo_test::RandomBytes(3 * 4 * 8 * 4, 21), 2},
      {"video", {"-"}, Load(nut), 49},
  };
  for (const auto& c : cases) {
    const std::string fifo = folder / "frames.fifo";
    const std::string kzd = folder / "limited.kzd";
    std::filesystem::remove(fifo);
    std::filesystem::remove(kzd);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    RunOptions options;
    options.input = fifo;
    options.errors = folder / "stderr";
    options.file_size_limit = 64 + std::uint64_t(c.fitting) * kRecordBytes + kRecordBytes / 2;
    std::vector<std::string> args{"write", kzd, "-q"};
    args.insert(args.end(), c.input.begin(), c.input.end());
    const pid_t pid = StartKzd(args, options);
    ASSERT_GT(pid, 0);
    const int producer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(producer, 0) << std::strerror(errno);
    ASSERT_EQ(write(producer, c.stream.data(), c.stream.size()), ssize_t(c.stream.size())) << c.name;
    const Stopped ended = WaitAtMost(pid, std::chrono::seconds(20));
    close(producer);
    ASSERT_TRUE(WIFEXITED(ended.status)) << c.name << ": kzd waited for the producer and was killed";
    EXPECT_EQ(WEXITSTATUS(ended.status), 1) << c.name;
    const Bytes err = Load(folder / "stderr");
    const Outcome said{1, 0, "", std::string(err.begin(), err.end())};
    EXPECT_EQ(FailedFrame(said, "File too large"), c.fitting) << c.name << ": " << said;
    const Outcome info = Kzd({"info", kzd, "--json"});
    EXPECT_NE(info.out.find("\"closed\": true"), std::string::npos) << c.name << ": " << info;
    EXPECT_EQ(FrameCount(info), c.fitting) << c.name << ": " << info;
  }
}

// How often `part` occurs in `text`.
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

struct StalledOutputCase {
  const char* name;
  std::vector<std::string> args;  // KZD: the file to read; PIPE: the pipe's path
  bool pipe_is_standard_output;
  bool reader_opens;  // else nobody opens the pipe and kzd blocks in its open
  int signal;
  const char* message;  // said exactly once
};

class StalledOutput : public ::testing::TestWithParam<StalledOutputCase> {};

// A reader that opens the pipe, shrinks it to one page, takes three pages
// and then stalls leaves kzd blocked inside a write that has written part
// of what it was given; one that never opens it leaves kzd blocked in its
// open. The first stop signal must end kzd within a second, with 128 + the
// signal and the reason said once.
TEST_P(StalledOutput, TheFirstStopSignalEndsTheCommandWithinASecond) {
  const StalledOutputCase& c = GetParam();
  const Folder folder;
  const std::string kzd = folder / "source.kzd";
  // Frames of 700 KB (1.4 MB as an uncompressed PNG), or 400 frames listed:
  // far more than the pipe holds.
  const bool listed = c.args.front() == "info";
  ASSERT_TRUE(listed ? WritePatternFile(kzd, "8x4", 400) : WritePatternFile(kzd, "ntsc", 4));
  const std::string pipe = folder / "out.pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
  const int reader = c.reader_opens ? open(pipe.c_str(), O_RDONLY | O_NONBLOCK) : -1;
  if (c.reader_opens) {
    ASSERT_GE(reader, 0) << std::strerror(errno);
    ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 0) << std::strerror(errno);
    ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0) << std::strerror(errno);
  }
  std::vector<std::string> args;
  for (const std::string& arg : c.args) {
    args.push_back(arg == "KZD" ? kzd : arg == "PIPE" ? pipe : arg);
  }
  RunOptions options;
  options.output = c.pipe_is_standard_output ? pipe : "";
  options.errors = folder / "stderr";
  const pid_t pid = StartKzd(args, options);
  ASSERT_GT(pid, 0);
  std::size_t taken = 0;
  char page[4096];
  // Until kzd opens its end, a read finds no writer and returns 0 at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (c.reader_opens && taken < 3 * sizeof page && std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = read(reader, page, sizeof page);
    if (n < 0) {
      break;
    }
    if (n == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    taken += std::size_t(n);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // kzd blocks again
  const Stopped stopped = SignalAndWait(pid, c.signal);
  if (reader >= 0) {
    close(reader);
  }
  EXPECT_TRUE(!c.reader_opens || taken >= 3 * sizeof page) << "kzd wrote only " << taken << " bytes";
  EXPECT_LT(stopped.took, std::chrono::seconds(1));
  ASSERT_TRUE(WIFEXITED(stopped.status)) << "ended by signal " << WTERMSIG(stopped.status);
  EXPECT_EQ(WEXITSTATUS(stopped.status), 128 + c.signal);
  const Bytes err = Load(folder / "stderr");
  const std::string said(err.begin(), err.end());
  EXPECT_EQ(Occurrences(said, c.message), 1u) << said;
  EXPECT_EQ(Occurrences(said, "(interrupted by SIG"), 1u) << said;
}

INSTANTIATE_TEST_SUITE_P(
    OutputForms, StalledOutput,
    ::testing::Values(
        StalledOutputCase{"y4m_into_a_pipe_nobody_opens",
                          {"export", "KZD", "-o", "PIPE", "--format", "y4m"},
                          false,
                          false,
                          SIGTERM,
                          "cannot create"},
        StalledOutputCase{"y4m_into_a_named_pipe",
                          {"export", "KZD", "-o", "PIPE", "--format", "y4m"},
                          false,
                          true,
                          SIGTERM,
                          "cannot write"},
        StalledOutputCase{"y4m_on_standard_output",
                          {"export", "KZD", "-o", "-"},
                          true,
                          true,
                          SIGINT,
                          "cannot write standard output"},
        StalledOutputCase{"uyvy_into_a_named_pipe",
                          {"export", "KZD", "-o", "PIPE", "--format", "uyvy"},
                          false,
                          true,
                          SIGHUP,
                          "cannot write"},
        StalledOutputCase{"uyvy_on_standard_output",
                          {"export", "KZD", "-o", "-", "--format", "uyvy"},
                          true,
                          true,
                          SIGQUIT,
                          "cannot write standard output"},
        StalledOutputCase{"nut_on_standard_output",
                          {"export", "KZD", "-o", "-", "--format", "nut", "--codec", "rawvideo"},
                          true,
                          true,
                          SIGTERM,
                          "cannot write standard output"},
        StalledOutputCase{"nut_into_a_named_pipe",
                          {"export", "KZD", "-o", "PIPE", "--format", "nut", "--codec", "rawvideo"},
                          false,
                          true,
                          SIGINT,
                          "cannot write"},
        StalledOutputCase{
            "png_into_a_named_pipe",
            {"export", "KZD", "-o", "PIPE", "--format", "png", "--range", "0", "--png-level", "0"},
            false,
            true,
            SIGTERM,
            "cannot write"},
        StalledOutputCase{"info_json_on_standard_output",
                          {"info", "KZD", "--json"},
                          true,
                          true,
                          SIGINT,
                          "cannot write standard output"},
        StalledOutputCase{"info_listing_on_standard_output",
                          {"info", "KZD", "-v"},
                          true,
                          true,
                          SIGHUP,
                          "cannot write standard output"}),
    [](const auto& info) { return std::string(info.param.name); });

// A closed file of `frames` copies of `one`'s single frame, each record
// renumbered: hundreds of thousands of frames without writing each.
void StoreManyFrames(const std::string& path, const Bytes& one, std::uint64_t frames) {
  namespace format = kzd::format;
  const std::size_t record = one.size() - format::kFileHeaderSize - format::kTrailerSize;
  format::FileHeaderBytes header_bytes;
  std::copy_n(one.begin(), header_bytes.size(), header_bytes.begin());
  format::FileHeader header;
  format::Decode(header_bytes, header);
  header.frame_count = frames;
  format::RecordHeaderBytes record_bytes;
  std::copy_n(one.begin() + format::kFileHeaderSize, record_bytes.size(), record_bytes.begin());
  format::RecordHeader record_header;
  format::Decode(record_bytes, record_header);
  Bytes file;
  file.reserve(format::kFileHeaderSize + frames * record + format::kTrailerSize);
  header_bytes = format::Encode(header);
  file.insert(file.end(), header_bytes.begin(), header_bytes.end());
  for (std::uint64_t i = 0; i < frames; ++i) {
    record_header.frame_index = i;
    record_bytes = format::Encode(record_header);
    file.insert(file.end(), record_bytes.begin(), record_bytes.end());
    file.insert(file.end(), one.begin() + format::kFileHeaderSize + record_bytes.size(),
                one.begin() + format::kFileHeaderSize + record);
  }
  header_bytes = format::Encode(header, format::HeaderCopy::kTrailer);
  file.insert(file.end(), header_bytes.begin(), header_bytes.end());
  Store(path, file);
}

// Where process `pid` stands in its descriptor for `path`, or -1.
long long PositionIn(pid_t pid, const std::string& path) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
    if (std::filesystem::read_symlink(fd.path(), error) == path) {
      const Bytes fdinfo = Load(proc + "/fdinfo/" + fd.path().filename().string());
      return NumberAfter(std::string(fdinfo.begin(), fdinfo.end()), "pos:");
    }
  }
  return -1;
}

// `kzd info` reads a file's index from start to end and then verifies its
// frames from the start again: a stop signal there ends it with 128 + the
// signal and says so once.
TEST(InterruptedInfo, AStopSignalWhileVerifyingIsReportedOnce) {
  const Folder folder;
  const std::string one = folder / "one.kzd";
  ASSERT_TRUE(WritePatternFile(one, "8x4", 1));
  const std::string kzd = folder / "many.kzd";
  StoreManyFrames(kzd, Load(one), 100000);
  const std::uint64_t size = std::filesystem::file_size(kzd);
  for (const char* form : {"--list-frames", "--json"}) {
    RunOptions options;
    options.errors = folder / "stderr";
    const pid_t pid = StartKzd({"info", kzd, form}, options);
    ASSERT_GT(pid, 0);
    // Once the position has been past the middle and falls back, the index
    // is read; no position once there has been one means kzd is done.
    long long furthest = 0;
    long long at = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      at = PositionIn(pid, kzd);
      if ((at < 0 && furthest > 0) || (furthest > static_cast<long long>(size / 2) && at < furthest / 4)) {
        break;
      }
      furthest = std::max(furthest, at);
    }
    const Stopped stopped = SignalAndWait(pid, SIGTERM);
    ASSERT_GE(at, 0) << form << ": kzd info was done before its verification was caught";
    ASSERT_TRUE(WIFEXITED(stopped.status)) << "ended by signal " << WTERMSIG(stopped.status);
    EXPECT_EQ(WEXITSTATUS(stopped.status), 128 + SIGTERM) << form;
    const Bytes err = Load(folder / "stderr");
    const std::string said(err.begin(), err.end());
    EXPECT_NE(said.find("interrupted by SIGTERM after verifying"), std::string::npos) << form << ": " << said;
    EXPECT_EQ(Occurrences(said, "SIGTERM"), 1u) << form << ": " << said;
  }
}

TEST(FailingWrite, AFileSizeLimitFailsNamingTheFrameAndClosesTheFile) {
  const Folder folder;
  const std::string kzd = folder / "limited.kzd";
  RunOptions limited;
  limited.file_size_limit = 64 + 5 * kRecordBytes + kRecordBytes / 2;
  const Outcome write = Kzd({"write", kzd, "--size", kSize, "--frames", "20", "-q"}, limited);
  EXPECT_EQ(write.exit_code, 1) << write;
  EXPECT_EQ(FailedFrame(write, "File too large"), 5) << write;
  ExpectPatternFrames(kzd, 5);
}

// A small tmpfs in a mount namespace of its own: needs root.
TEST(FailingWrite, AFullDiskFailsNamingTheFrameAndKeepsTheFramesThatFitted) {
  if (geteuid() != 0 || RunProgram({"unshare", "-m", "true"}).exit_code != 0) {
    GTEST_SKIP() << "needs root and unshare -m";
  }
  const Folder folder;
  const std::string disk = folder / "disk";
  std::filesystem::create_directory(disk);
  const std::string kzd = folder / "full.kzd";
  // The paths reach the shell as arguments, never as script text.
  const std::string script =
      "mount -t tmpfs -o size=4m tmpfs \"$1\" || exit 99; "
      "\"$2\" write \"$1/full.kzd\" --size \"$3\" --frames 100 -q; status=$?; "
      "cp \"$1/full.kzd\" \"$4\"; exit $status";
  const Outcome write = RunProgram({"unshare", "-m", "sh", "-c", script, "sh", disk, KzdPath(), kSize, kzd});
  if (write.exit_code == 99) {
    GTEST_SKIP() << "cannot mount a tmpfs: " << write;
  }
  EXPECT_EQ(write.exit_code, 1) << write;
  const long long failed = FailedFrame(write, "No space left on device");
  EXPECT_GT(failed, 0) << write;
  ExpectPatternFrames(kzd, failed);
}

// What /proc says process `pid` has read so far (`rchar`) or written
// (`wchar`), or -1.
long long IoCount(pid_t pid, const std::string& label) {
  const Bytes io = Load("/proc/" + std::to_string(pid) + "/io");
  return NumberAfter(std::string(io.begin(), io.end()), label + ": ");
}

// Waits, for 20 seconds at most, until process `pid` has written `bytes`.
void WaitForWrites(pid_t pid, long long bytes) {
  const auto start = std::chrono::steady_clock::now();
  while (IoCount(pid, "wchar") < bytes &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A stop signal part way through an export to QuickTime, whose index is
// written last: what is left under the name is a playable file of the
// frames so far, and the exit is 128 + the signal, told once.
TEST(InterruptedExport, AQuickTimeFileIsFinishedWithTheFramesSoFar) {
  const Folder folder;
  const std::string kzd = folder / "in.kzd";
  ASSERT_TRUE(WritePatternFile(kzd, "320x240", 600));
  RunOptions options;
  options.errors = folder / "errors.txt";
  const pid_t pid = StartKzd({"export", kzd, "-o", folder / "out.mov", "-q"}, options);
  ASSERT_GT(pid, 0);
  // Signalled once the output holds its first frames; it has no name yet.
  WaitForWrites(pid, 100000);
  const Stopped stopped = SignalAndWait(pid, SIGINT);
  ASSERT_TRUE(WIFEXITED(stopped.status)) << "signal " << WTERMSIG(stopped.status);
  EXPECT_EQ(WEXITSTATUS(stopped.status), 128 + SIGINT);
  const Bytes error_bytes = Load(options.errors);
  const std::string errors(error_bytes.begin(), error_bytes.end());
  const std::string told = "interrupted by SIGINT";
  EXPECT_NE(errors.find(told), std::string::npos) << errors;
  EXPECT_EQ(errors.find(told, errors.find(told) + 1), std::string::npos) << errors;
  const Outcome probed =
      RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                  "stream=nb_read_frames", "-of", "csv=p=0", folder / "out.mov"});
  ASSERT_EQ(probed.exit_code, 0) << probed;
  EXPECT_TRUE(probed.err.empty()) << probed;
  const long long frames = std::atoll(probed.out.c_str());
  EXPECT_GT(frames, 0) << probed;
  EXPECT_LT(frames, 600) << probed;
}

struct LookaheadCase {
  const char* what;
  const char* output;  // "-": standard output, into a pipe nobody reads
  int signal;
  const char* signal_name;
};

// H.264 holds dozens of frames while it looks ahead, which take seconds to
// code at this size on two CPUs. A stop signal once every frame is handed over ends
// the export within a second all the same: a file keeps the frames already
// coded, as many as it says, and a stalled pipe holds nothing up.
TEST(InterruptedExport, AnEncoderThatLooksAheadEndsWithinASecond) {
  const LookaheadCase cases[] = {
      {"a file, SIGINT", "out.mp4", SIGINT, "SIGINT"},
      {"a file, SIGTERM", "out.mp4", SIGTERM, "SIGTERM"},
      {"a stalled pipe", "-", SIGTERM, "SIGTERM"},
  };
  const Folder folder;
  const std::string kzd = folder / "noise.kzd";
  const Outcome made = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                   "testsrc2=s=1280x720:r=25:d=3.2,noise=alls=60:allf=t+u", "-c:v", "ffv1",
                                   folder / "noise.mkv"});
  ASSERT_EQ(made.exit_code, 0) << made;
  const Outcome written = Kzd({"write", kzd, folder / "noise.mkv", "--depth", "24", "-q"});
  ASSERT_EQ(written.exit_code, 0) << written;
  const long long kzd_bytes = static_cast<long long>(std::filesystem::file_size(kzd));
  for (const LookaheadCase& c : cases) {
    const bool to_pipe = std::string(c.output) == "-";
    const std::string pipe = folder / "stalled.pipe";
    int reader = -1;
    if (to_pipe) {
      ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
      reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0) << std::strerror(errno);
    }
    RunOptions options;
    options.errors = folder / "errors.txt";
    options.output = to_pipe ? pipe : "";
    options.cpus = 2;  // the encoder then takes seconds over the frames it holds, on any machine
    const std::string output = to_pipe ? "-" : folder / c.output;
    const pid_t pid = StartKzd({"export", kzd, "-o", output, "--format", "mp4", "-q", "-y"}, options);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    long long read = 0;  // -1 once the process is gone
    // Every frame read, and the first coded ones in a file.
    while ((read = IoCount(pid, "rchar")) >= 0 &&
           (read < kzd_bytes || (!to_pipe && IoCount(pid, "wchar") < 100000)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const Stopped stopped = SignalAndWait(pid, c.signal);
    if (to_pipe) {
      close(reader);
      std::filesystem::remove(pipe);
    }
    // Under a second on a quiet machine; the bound leaves room for a loaded
    // one (CI runs the suite in parallel) and still fails draining the
    // encoder's queue, which took 3 s and more here.
    EXPECT_LT(stopped.took, std::chrono::seconds(2))
        << c.what << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(stopped.took).count()
        << " ms";
    ASSERT_TRUE(WIFEXITED(stopped.status)) << c.what << ": signal " << WTERMSIG(stopped.status);
    EXPECT_EQ(WEXITSTATUS(stopped.status), 128 + c.signal) << c.what;
    const Bytes error_bytes = Load(options.errors);
    const std::string errors(error_bytes.begin(), error_bytes.end());
    EXPECT_EQ(Occurrences(errors, "interrupted by SIG"), 1u) << c.what << ": " << errors;
    if (to_pipe) {
      continue;
    }
    const long long kept = NumberAfter(errors, std::string("interrupted by ") + c.signal_name + " after ");
    ASSERT_GE(kept, 0) << c.what << ": " << errors;
    EXPECT_GT(kept, 0) << c.what << ": " << errors;
    const Outcome probed = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                       "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", output});
    ASSERT_EQ(probed.exit_code, 0) << c.what << ": " << probed;
    EXPECT_TRUE(probed.err.empty()) << c.what << ": " << probed;
    EXPECT_EQ(std::atoll(probed.out.c_str()), kept) << c.what << ": " << errors;
    std::filesystem::remove(output);
  }
}

// An export killed part way leaves nothing of its own behind: no part of
// its file, under any name, and a file it was to replace as it was. PNG
// frames written before are whole.
TEST(KilledExport, LeavesNothingBehind) {
  const Folder folder;
  const std::string kzd = folder / "in.kzd";
  ASSERT_TRUE(WritePatternFile(kzd, "320x240", 600));
  const Bytes old(1000, 'o');
  for (const char* output : {"out.mkv", "out.mov", "out.y4m", "out.uyvy", "f_%03d.png"}) {
    const bool pattern = std::string(output).find('%') != std::string::npos;
    for (const bool replacing : {false, true}) {
      if (pattern && replacing) {
        continue;
      }
      if (replacing) {
        Store(folder / output, old);
      }
      const pid_t pid = StartKzd({"export", kzd, "-o", folder / output, "-q", "-y"});
      ASSERT_GT(pid, 0);
      WaitForWrites(pid, 200000);
      const Stopped stopped = SignalAndWait(pid, SIGKILL);
      ASSERT_TRUE(WIFSIGNALED(stopped.status)) << output << ": it ended before it was killed";
      std::vector<std::string> left;
      for (const auto& entry : std::filesystem::directory_iterator(folder / "")) {
        const std::string name = entry.path().filename().string();
        if (name != "in.kzd") {
          left.push_back(name);
        }
      }
      if (pattern) {
        for (const std::string& name : left) {
          EXPECT_EQ(name.rfind("f_", 0), 0u) << name;
          EXPECT_EQ(DecodePng(folder / name, 320, 240).size(), 4u * 320 * 240) << name;
          std::filesystem::remove(folder / name);
        }
        continue;
      }
      EXPECT_EQ(left, replacing ? std::vector<std::string>{output} : std::vector<std::string>{}) << output;
      EXPECT_TRUE(!replacing || Load(folder / output) == old) << output;
      std::filesystem::remove(folder / output);
    }
  }
}

}  // namespace
}  // namespace kzd_test
