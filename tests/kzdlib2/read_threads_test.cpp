// One read handle shared by several threads: every call's result is what
// the same call gives on its own. This suite is also built with
// ThreadSanitizer, which fails it on any unguarded access inside the handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kzd_read.h"
#include "kzd_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kWidth = 96;
constexpr std::int32_t kHeight = 64;
constexpr std::size_t kFrames = 12;
constexpr int kThreads = 6;

// Every frame in every form, read one call after another.
struct Reads {
  std::vector<Bytes> bgra, uyvy, alpha;
  std::vector<std::uint32_t> tags;
};

// Reads frame `i` of `file` in each form into `out`, and says which call
// failed and why.
std::string ReadFrame(KZDReadFile* file, const KZDReadInfo& info, std::size_t i, Reads& out) {
  out.bgra[i].assign(info.bgra_frame_bytes, 0);
  out.uyvy[i].assign(info.uyvy_frame_bytes, 0);
  out.alpha[i].assign(info.alpha_frame_bytes, 0);
  if (KZDReadBgra(file, i, out.bgra[i].data(), out.bgra[i].size()) != KZD_READ_OK ||
      KZDReadUyvy(file, i, out.uyvy[i].data(), out.uyvy[i].size()) != KZD_READ_OK ||
      KZDReadAlpha(file, i, out.alpha[i].data(), out.alpha[i].size()) != KZD_READ_OK ||
      KZDReadFrameTag(file, i, &out.tags[i]) != KZD_READ_OK || KZDReadVerifyFrame(file, i) != KZD_READ_OK) {
    return "frame " + std::to_string(i) + ": " + KZDReadMessage(file);
  }
  return {};
}

Reads Sized() {
  Reads reads;
  reads.bgra.resize(kFrames);
  reads.uyvy.resize(kFrames);
  reads.alpha.resize(kFrames);
  reads.tags.resize(kFrames);
  return reads;
}

TEST(ReadThreads, ThreadsSharingAHandleReadWhatOneThreadReads) {
  kzdtest::TempDir dir;
  const std::string path = dir.File("shared.kzd");
  std::mt19937 rng(26);
  std::vector<kzdtest::Frame> frames = kzdtest::RandomFrames(kFrames, kWidth, kHeight, true, rng);
  kzdtest::WriteFrames(path, kWidth, kHeight, true, frames);
  ASSERT_TRUE(kzdtest::Close(path));

  KZDReadFile* file = nullptr;
  ASSERT_EQ(KZDReadOpen(path.c_str(), &file), KZD_READ_OK) << KZDReadMessage(file);
  KZDReadInfo info{};
  ASSERT_EQ(KZDReadGetInfo(file, &info), KZD_READ_OK);

  Reads serial = Sized();
  for (std::size_t i = 0; i < kFrames; ++i) {
    ASSERT_EQ(ReadFrame(file, info, i, serial), "");
  }

  // Each thread starts at another frame, so that different frames are read
  // at the same moment; a read past the end fails alongside, and each
  // thread's message names its own.
  std::vector<Reads> parallel(kThreads, Sized());
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t n = 0; n < kFrames && failures[t].empty(); ++n) {
        failures[t] = ReadFrame(file, info, (n + std::size_t(t) * 2) % kFrames, parallel[t]);
        std::uint32_t tag = 0;
        const std::string past_end = "there is no frame " + std::to_string(kFrames + std::size_t(t));
        if (failures[t].empty() &&
            (KZDReadFrameTag(file, kFrames + std::size_t(t), &tag) != KZD_READ_NO_SUCH_FRAME ||
             std::string(KZDReadMessage(file)).find(past_end) == std::string::npos)) {
          failures[t] = "a read past the end: " + std::string(KZDReadMessage(file));
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  KZDReadClose(file);

  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(failures[t], "");
    for (std::size_t i = 0; i < kFrames; ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      EXPECT_EQ(parallel[t].tags[i], frames[i].tag);
      EXPECT_TRUE(parallel[t].bgra[i] == serial.bgra[i]);
      EXPECT_TRUE(parallel[t].uyvy[i] == serial.uyvy[i]);
      EXPECT_TRUE(parallel[t].alpha[i] == serial.alpha[i]);
    }
  }
}

}  // namespace
