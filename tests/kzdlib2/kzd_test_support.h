// What the KZDLib2 tests share: temporary folders, random frames, and
// writing and checking files through the writer and the reader.
#ifndef KZDLIB2_TESTS_KZD_TEST_SUPPORT_H
#define KZDLIB2_TESTS_KZD_TEST_SUPPORT_H

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "kzd_reader.h"
#include "kzd_writer.h"
#include "random_bytes.h"

namespace kzdtest {

// A fresh folder, removed with all it holds at the end of the test.
class TempDir {
 public:
  // create_directory fails on a name that exists, so a folder made here is
  // this test's alone.
  TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device entropy;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("kzdlib2-test-" + std::to_string(entropy()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = candidate;
      }
    }
    if (path_.empty()) {
      ADD_FAILURE() << "cannot create a folder in " << base;
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct Frame {
  std::uint32_t tag = 0;
  kzd::Planes planes;
};

// Random planes of the sizes a width x height frame has.
inline std::vector<Frame> RandomFrames(std::size_t count, std::int32_t width, std::int32_t height, bool alpha,
                                       std::mt19937& rng) {
  const std::size_t video = std::size_t(width) * std::size_t(height);
  const std::size_t alpha_size = alpha ? video / 2 : 0;
  std::vector<Frame> frames(count);
  for (Frame& frame : frames) {
    frame.tag = static_cast<std::uint32_t>(rng());
    frame.planes.even_video = wirlo_test::RandomBytes(video, rng());
    frame.planes.odd_video = wirlo_test::RandomBytes(video, rng());
    frame.planes.even_alpha = wirlo_test::RandomBytes(alpha_size, rng());
    frame.planes.odd_alpha = wirlo_test::RandomBytes(alpha_size, rng());
  }
  return frames;
}

inline void* Data(std::vector<std::uint8_t>& plane) { return plane.empty() ? nullptr : plane.data(); }

// Calls the writer as the plug-in does: odd video first, then even video,
// even alpha, odd alpha.
inline bool WriteFrame(const std::string& path, Frame& frame) {
  std::string name = path;
  return WriteKZDFile(name.data(), frame.tag, Data(frame.planes.odd_video), Data(frame.planes.even_video),
                      Data(frame.planes.even_alpha), Data(frame.planes.odd_alpha), nullptr, false);
}

inline bool Build(const std::string& path, std::int32_t width, std::int32_t height, bool alpha) {
  std::string name = path;
  return BuildKZDFile(name.data(), width, height, true, alpha, false);
}

inline bool Close(const std::string& path) {
  std::string name = path;
  return CloseKZDFile(name.data());
}

// Builds `path` and writes all of `frames`, asserting that each call works.
inline void WriteFrames(const std::string& path, std::int32_t width, std::int32_t height, bool alpha,
                        std::vector<Frame>& frames) {
  ASSERT_TRUE(Build(path, width, height, alpha));
  for (Frame& frame : frames) {
    ASSERT_TRUE(WriteFrame(path, frame));
  }
}

// Reads every frame of `reader` and compares it with `expected`.
inline void ExpectFrames(kzd::Reader& reader, const std::vector<Frame>& expected) {
  ASSERT_EQ(reader.frames().size(), expected.size());
  kzd::Planes planes;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(reader.frames()[i].tag, expected[i].tag);
    reader.ReadFrame(i, planes);
    EXPECT_EQ(planes.even_video, expected[i].planes.even_video);
    EXPECT_EQ(planes.odd_video, expected[i].planes.odd_video);
    EXPECT_EQ(planes.even_alpha, expected[i].planes.even_alpha);
    EXPECT_EQ(planes.odd_alpha, expected[i].planes.odd_alpha);
  }
}

#if !defined(_WIN32)
// Runs `body` in a child process and returns what it wrote to the pipe it is
// given; the child ends with _exit, so it never closes what it left open.
inline std::string InChild(const std::function<void(int out)>& body) {
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    body(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string output;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
    output.append(buffer, std::size_t(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return output;
}

inline void Say(int out, const std::string& text) {
  const std::string line = text + "\n";
  EXPECT_EQ(::write(out, line.data(), line.size()), ssize_t(line.size()));
}

#endif

}  // namespace kzdtest

#endif  // KZDLIB2_TESTS_KZD_TEST_SUPPORT_H
