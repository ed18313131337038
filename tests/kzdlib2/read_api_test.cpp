// The C read API as hosts link it, the shared reader library: every form of
// a frame against the planes the writer was given, the facts of a file, and
// each failure's code and message.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "file_bytes.h"
#include "kzd_format.h"
#include "kzd_read.h"
#include "kzd_test_support.h"
#include "kzd_timing.h"

namespace {

namespace format = kzd::format;
using Bytes = std::vector<std::uint8_t>;

// A handle closed at the end of the test, open or not.
struct Handle {
  explicit Handle(const std::string& path) { result = KZDReadOpen(path.c_str(), &file); }
  ~Handle() { KZDReadClose(file); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  std::string message() const { return KZDReadMessage(file); }
  KZDReadInfo Info() const {
    KZDReadInfo info{};
    EXPECT_EQ(KZDReadGetInfo(file, &info), KZD_READ_OK) << message();
    return info;
  }

  KZDReadFile* file = nullptr;
  int result = -1;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The frame the fields make, line y from field y % 2, each line padded to
// whole pixel pairs as ffmpeg's uyvy422 has them.
Bytes WovenUyvy(const kzd::Planes& planes, std::size_t width, std::size_t height) {
  const std::size_t stored = 2 * width;
  Bytes woven;
  for (std::size_t y = 0; y < height; ++y) {
    const Bytes& field = y % 2 == 0 ? planes.even_video : planes.odd_video;
    woven.insert(woven.end(), field.begin() + long(y / 2 * stored),
                 field.begin() + long((y / 2 + 1) * stored));
    if (width % 2 != 0) {
      woven.insert(woven.end(), {128, 16});
    }
  }
  return woven;
}

Bytes WovenAlpha(const kzd::Planes& planes, std::size_t width, std::size_t height) {
  if (planes.even_alpha.empty()) {
    return Bytes(width * height, 255);
  }
  Bytes woven;
  for (std::size_t y = 0; y < height; ++y) {
    const Bytes& field = y % 2 == 0 ? planes.even_alpha : planes.odd_alpha;
    woven.insert(woven.end(), field.begin() + long(y / 2 * width), field.begin() + long((y / 2 + 1) * width));
  }
  return woven;
}

struct Shape {
  const char* name;
  std::int32_t width, height;
  bool alpha;
};

class ReadApiShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(ReadApiShapes, EveryFormOfEveryFrameIsWhatTheWriterWasGiven) {
  const Shape shape = GetParam();
  const std::size_t width = std::size_t(shape.width), height = std::size_t(shape.height);
  kzdtest::TempDir dir;
  const std::string path = dir.File("frames.kzd");
  std::mt19937 rng(7);
  std::vector<kzdtest::Frame> frames = kzdtest::RandomFrames(3, shape.width, shape.height, shape.alpha, rng);
  kzdtest::WriteFrames(path, shape.width, shape.height, shape.alpha, frames);
  ASSERT_TRUE(kzdtest::Close(path));

  Handle handle(path);
  ASSERT_EQ(handle.result, KZD_READ_OK) << handle.message();
  const KZDReadInfo info = handle.Info();
  EXPECT_EQ(info.width, shape.width);
  EXPECT_EQ(info.height, shape.height);
  EXPECT_EQ(info.alpha, shape.alpha ? 1 : 0);
  EXPECT_EQ(info.closed, 1);
  EXPECT_EQ(info.frames, 3U);
  EXPECT_EQ(info.declared_frames, 3U);
  EXPECT_EQ(info.damaged_frames, 0U);
  EXPECT_EQ(info.uyvy_frame_bytes, info.uyvy_line_bytes * height);
  EXPECT_EQ(info.uyvy_line_bytes % 4, 0U);
  EXPECT_EQ(info.field_bytes, width * height);

  Bytes uyvy(info.uyvy_frame_bytes), even(info.field_bytes), odd(info.field_bytes);
  Bytes alpha(info.alpha_frame_bytes), bgra(info.bgra_frame_bytes);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const kzd::Planes& planes = frames[i].planes;
    std::uint32_t tag = 0;
    ASSERT_EQ(KZDReadFrameTag(handle.file, i, &tag), KZD_READ_OK) << handle.message();
    EXPECT_EQ(tag, frames[i].tag);
    ASSERT_EQ(KZDReadFields(handle.file, i, even.data(), odd.data(), even.size()), KZD_READ_OK);
    EXPECT_EQ(even, planes.even_video);
    EXPECT_EQ(odd, planes.odd_video);
    ASSERT_EQ(KZDReadUyvy(handle.file, i, uyvy.data(), uyvy.size()), KZD_READ_OK);
    EXPECT_EQ(uyvy, WovenUyvy(planes, width, height));
    ASSERT_EQ(KZDReadAlpha(handle.file, i, alpha.data(), alpha.size()), KZD_READ_OK);
    EXPECT_EQ(alpha, WovenAlpha(planes, width, height));
    ASSERT_EQ(KZDReadBgra(handle.file, i, bgra.data(), bgra.size()), KZD_READ_OK);
    for (std::size_t p = 0; p < width * height; ++p) {
      ASSERT_EQ(bgra[4 * p + 3], alpha[p]) << "pixel " << p;
    }
    EXPECT_EQ(KZDReadVerifyFrame(handle.file, i), KZD_READ_OK);
    EXPECT_EQ(handle.message(), "");
  }
  EXPECT_EQ(KZDReadCheckFile(handle.file), KZD_READ_OK);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadApiShapes,
                         ::testing::Values(Shape{"alpha", 8, 6, true}, Shape{"odd_width", 7, 4, true},
                                           Shape{"no_alpha", 6, 2, false}),
                         [](const ::testing::TestParamInfo<Shape>& info) { return info.param.name; });

// Colours whose bytes tell red from blue: UYVY pairs of one colour each, and
// the BGRA that the inverse studio-range transform gives them.
TEST(ReadApi, BgraPutsBlueFirst) {
  struct Colour {
    std::uint8_t y, cb, cr;
    std::uint8_t b, g, r;
  };
  const Colour colours[] = {
      {16, 128, 128, 0, 0, 0},         // black
      {235, 128, 128, 255, 255, 255},  // white
      {81, 90, 240, 0, 0, 254},        // red
      {41, 240, 110, 255, 0, 0},       // blue
  };
  constexpr std::int32_t kWidth = 8, kHeight = 2;
  kzdtest::Frame frame;
  for (const Colour& c : colours) {
    frame.planes.even_video.insert(frame.planes.even_video.end(), {c.cb, c.y, c.cr, c.y});
  }
  frame.planes.odd_video = frame.planes.even_video;
  kzdtest::TempDir dir;
  const std::string path = dir.File("colours.kzd");
  std::vector<kzdtest::Frame> frames{frame};
  kzdtest::WriteFrames(path, kWidth, kHeight, false, frames);
  ASSERT_TRUE(kzdtest::Close(path));

  Handle handle(path);
  ASSERT_EQ(handle.result, KZD_READ_OK) << handle.message();
  Bytes bgra(4 * kWidth * kHeight);
  ASSERT_EQ(KZDReadBgra(handle.file, 0, bgra.data(), bgra.size()), KZD_READ_OK) << handle.message();
  for (std::size_t x = 0; x < std::size_t(kWidth); ++x) {
    const Colour& c = colours[x / 2];
    SCOPED_TRACE("pixel " + std::to_string(x));
    EXPECT_EQ(Bytes(bgra.begin() + long(4 * x), bgra.begin() + long(4 * x + 4)), (Bytes{c.b, c.g, c.r, 255}));
  }
}

// What the file stores is given as it is, and each part it does not store is
// the frame size's default.
TEST(ReadApi, TimingIsWhatIsStoredAndTheSizesDefaultsForTheRest) {
  struct Case {
    const char* what;
    std::int32_t width, height;
    KZDPictureTiming stored, timing;
  };
  const Case cases[] = {
      {"nothing stored, PAL", 720, 576, {}, {25, 1, 12, 11, KZD_FIELD_ORDER_TOP_FIRST}},
      {"nothing stored, NTSC", 720, 486, {}, {30000, 1001, 10, 11, KZD_FIELD_ORDER_TOP_FIRST}},
      {"rate stored, PAL",
       720,
       576,
       {24000, 1001, 0, 0, KZD_FIELD_ORDER_UNSET},
       {24000, 1001, 12, 11, KZD_FIELD_ORDER_TOP_FIRST}},
      {"all stored, other size",
       16,
       8,
       {50, 1, 4, 3, KZD_FIELD_ORDER_BOTTOM_FIRST},
       {50, 1, 4, 3, KZD_FIELD_ORDER_BOTTOM_FIRST}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kzdtest::TempDir dir;
    const std::string path = dir.File("timed.kzd");
    ASSERT_TRUE(kzdtest::Build(path, c.width, c.height, false));
    if (c.stored.rate_num != 0 || c.stored.sar_num != 0 || c.stored.field_order != KZD_FIELD_ORDER_UNSET) {
      ASSERT_EQ(SetKZDPictureTiming(path.c_str(), &c.stored), 1);
    }
    std::mt19937 rng(5);
    std::vector<kzdtest::Frame> frames = kzdtest::RandomFrames(1, c.width, c.height, false, rng);
    ASSERT_TRUE(kzdtest::WriteFrame(path, frames[0]));
    ASSERT_TRUE(kzdtest::Close(path));
    Handle handle(path);
    ASSERT_EQ(handle.result, KZD_READ_OK) << handle.message();
    const KZDReadInfo info = handle.Info();
    for (const auto& [actual, expected] :
         {std::pair{info.stored_timing, c.stored}, std::pair{info.timing, c.timing}}) {
      EXPECT_EQ(actual.rate_num, expected.rate_num);
      EXPECT_EQ(actual.rate_den, expected.rate_den);
      EXPECT_EQ(actual.sar_num, expected.sar_num);
      EXPECT_EQ(actual.sar_den, expected.sar_den);
      EXPECT_EQ(actual.field_order, expected.field_order);
    }
  }
}

// The largest square frame the format takes, 46340 x 46340 with alpha: its
// facts are given in any process, each size 0 where it cannot be addressed;
// in a 32-bit process a read, which needs the planes' 6 GiB, says why it
// cannot be made before anything else.
TEST(ReadApi, TheLargestFrameGivesItsFactsInAnyProcess) {
  constexpr std::int32_t kSide = 46340;
  kzdtest::TempDir dir;
  const std::string path = dir.File("largest.kzd");
  ASSERT_TRUE(kzdtest::Build(path, kSide, kSide, true));
  ASSERT_TRUE(kzdtest::Close(path));

  Handle handle(path);
  ASSERT_EQ(handle.result, KZD_READ_OK) << handle.message();
  const KZDReadInfo info = handle.Info();
  EXPECT_EQ(info.width, kSide);
  EXPECT_EQ(info.height, kSide);
  EXPECT_EQ(info.closed, 1);
  EXPECT_EQ(info.alpha, 1);
  const std::uint64_t pixels = std::uint64_t(kSide) * kSide;
  EXPECT_EQ(info.uyvy_frame_bytes, 2 * pixels);  // 4,294,691,200: a size_t holds it even in 32 bits
  EXPECT_EQ(info.field_bytes, pixels);
  EXPECT_EQ(info.alpha_frame_bytes, pixels);
  EXPECT_EQ(std::uint64_t(info.bgra_frame_bytes), sizeof(std::size_t) == 8 ? 4 * pixels : 0);
  EXPECT_EQ(KZDReadCheckFile(handle.file), KZD_READ_OK) << handle.message();
  if (sizeof(void*) == 4) {
    Bytes small(16);
    EXPECT_EQ(KZDReadBgra(handle.file, 0, small.data(), small.size()), KZD_READ_OUT_OF_MEMORY);
    EXPECT_TRUE(Contains(handle.message(),
                         "KZDReadBgra: a 46340 x 46340 frame is more than a 32-bit process can address"))
        << handle.message();
    EXPECT_EQ(KZDReadUyvy(handle.file, 0, small.data(), small.size()), KZD_READ_OUT_OF_MEMORY);
    EXPECT_TRUE(Contains(handle.message(), "more than a 32-bit process can address")) << handle.message();
  }
}

// A closed file of three 4x2 frames with alpha, its bytes for damaging.
class ReadApiDamage : public ::testing::Test {
 protected:
  static constexpr std::int32_t kWidth = 4, kHeight = 2;
  void SetUp() override {
    std::mt19937 rng(3);
    frames_ = kzdtest::RandomFrames(3, kWidth, kHeight, true, rng);
    kzdtest::WriteFrames(path_, kWidth, kHeight, true, frames_);
    ASSERT_TRUE(kzdtest::Close(path_));
    bytes_ = wirlo_test::Load(path_);
  }
  std::size_t RecordAt(std::size_t index) const {
    return format::kFileHeaderSize + index * (format::kRecordHeaderSize + 3 * kWidth * kHeight);
  }

  kzdtest::TempDir dir_;
  std::string path_ = dir_.File("three.kzd");
  std::vector<kzdtest::Frame> frames_;
  Bytes bytes_;
  Bytes frame_ = Bytes(4 * kWidth * kHeight);
};

TEST_F(ReadApiDamage, DamagedPlanesFailOnlyTheirFrameNamingIt) {
  bytes_[RecordAt(1) + format::kRecordHeaderSize + 5] ^= 0x10;
  wirlo_test::Store(path_, bytes_);
  Handle handle(path_);
  ASSERT_EQ(handle.result, KZD_READ_OK) << handle.message();
  EXPECT_EQ(handle.Info().damaged_frames, 0U);  // its record header is intact
  EXPECT_EQ(KZDReadBgra(handle.file, 1, frame_.data(), frame_.size()), KZD_READ_DAMAGED);
  EXPECT_TRUE(Contains(handle.message(), "frame 1: the planes are damaged")) << handle.message();
  EXPECT_EQ(KZDReadVerifyFrame(handle.file, 1), KZD_READ_DAMAGED);
  for (const std::uint64_t good : {0, 2}) {
    EXPECT_EQ(KZDReadBgra(handle.file, good, frame_.data(), frame_.size()), KZD_READ_OK) << handle.message();
    EXPECT_EQ(handle.message(), "");
  }
}

TEST_F(ReadApiDamage, ADamagedRecordHeaderIsCountedAndNamed) {
  bytes_[RecordAt(2) + format::kRecordTagAt] ^= 1;
  wirlo_test::Store(path_, bytes_);
  Handle handle(path_);
  ASSERT_EQ(handle.result, KZD_READ_OK) << handle.message();
  const KZDReadInfo info = handle.Info();
  EXPECT_EQ(info.frames, 3U);
  EXPECT_EQ(info.damaged_frames, 1U);
  std::uint32_t tag = 0;
  EXPECT_EQ(KZDReadFrameTag(handle.file, 2, &tag), KZD_READ_DAMAGED);
  EXPECT_TRUE(Contains(handle.message(), "frame 2: the record header is damaged")) << handle.message();
  EXPECT_EQ(KZDReadUyvy(handle.file, 2, frame_.data(), frame_.size()), KZD_READ_DAMAGED);
  EXPECT_EQ(KZDReadFrameTag(handle.file, 1, &tag), KZD_READ_OK);
  EXPECT_EQ(tag, frames_[1].tag);
}

TEST_F(ReadApiDamage, AClosedFileCutShortSaysHowManyFramesItDeclares) {
  bytes_.resize(RecordAt(2));
  wirlo_test::Store(path_, bytes_);
  Handle handle(path_);
  ASSERT_EQ(handle.result, KZD_READ_OK) << handle.message();
  const KZDReadInfo info = handle.Info();
  EXPECT_EQ(info.frames, 2U);
  EXPECT_EQ(info.declared_frames, 3U);
  EXPECT_EQ(info.missing_frames, 1U);
  EXPECT_EQ(KZDReadCheckFile(handle.file), KZD_READ_DAMAGED);
  EXPECT_TRUE(Contains(handle.message(), path_)) << handle.message();
}

TEST_F(ReadApiDamage, BytesAfterTheEndAreNamedAndTheFramesRead) {
  bytes_.insert(bytes_.end(), 10, 0);
  wirlo_test::Store(path_, bytes_);
  Handle handle(path_);
  ASSERT_EQ(handle.result, KZD_READ_OK) << handle.message();
  EXPECT_EQ(handle.Info().dropped_bytes, 10U);
  for (std::uint64_t i = 0; i < frames_.size(); ++i) {
    EXPECT_EQ(KZDReadBgra(handle.file, i, frame_.data(), frame_.size()), KZD_READ_OK) << handle.message();
  }
  EXPECT_EQ(KZDReadCheckFile(handle.file), KZD_READ_DAMAGED);
  EXPECT_TRUE(Contains(handle.message(), "10 bytes follow the end of the file")) << handle.message();
}

TEST_F(ReadApiDamage, OpenFailuresAreToldApart) {
  // A closed file with a wrong magic is read through its header's copy, so
  // the file that is not KZD has none.
  const std::string not_kzd_path = dir_.File("not.kzd");
  wirlo_test::Store(not_kzd_path, Bytes(bytes_.size(), 'x'));
  const std::string short_path = dir_.File("short.kzd");
  wirlo_test::Store(short_path, Bytes(bytes_.begin(), bytes_.begin() + 10));
  struct Case {
    std::string path;
    int result;
    int system_error;
    const char* reason;
  };
  const Case cases[] = {
      {dir_.File("missing.kzd"), KZD_READ_CANNOT_OPEN, ENOENT, "cannot open it for reading"},
      {not_kzd_path, KZD_READ_NOT_KZD, 0, "not a KZD file"},
      {short_path, KZD_READ_NOT_KZD, 0, "too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Handle handle(c.path);
    ASSERT_NE(handle.file, nullptr);
    EXPECT_EQ(handle.result, c.result);
    EXPECT_EQ(KZDReadSystemError(handle.file), c.system_error);
    EXPECT_TRUE(Contains(handle.message(), c.path)) << handle.message();
    EXPECT_TRUE(Contains(handle.message(), c.reason)) << handle.message();
    // Every later call says that the file did not open, and why.
    KZDReadInfo info{};
    EXPECT_EQ(KZDReadGetInfo(handle.file, &info), KZD_READ_BAD_ARGUMENT);
    EXPECT_TRUE(Contains(handle.message(), c.reason)) << handle.message();
  }
}

TEST_F(ReadApiDamage, BuffersIndexesAndPointersAreChecked) {
  Handle handle(path_);
  ASSERT_EQ(handle.result, KZD_READ_OK) << handle.message();
  const KZDReadInfo info = handle.Info();
  EXPECT_EQ(KZDReadBgra(handle.file, 0, frame_.data(), info.bgra_frame_bytes - 1), KZD_READ_BUFFER_TOO_SMALL);
  EXPECT_TRUE(Contains(handle.message(), "holds 31 bytes")) << handle.message();
  EXPECT_TRUE(Contains(handle.message(), "needs 32")) << handle.message();
  EXPECT_EQ(KZDReadUyvy(handle.file, 3, frame_.data(), frame_.size()), KZD_READ_NO_SUCH_FRAME);
  EXPECT_TRUE(Contains(handle.message(), "there is no frame 3: the file has 3 frames")) << handle.message();
  EXPECT_EQ(KZDReadFields(handle.file, 0, frame_.data(), nullptr, frame_.size()), KZD_READ_BAD_ARGUMENT);
  EXPECT_EQ(KZDReadGetInfo(handle.file, nullptr), KZD_READ_BAD_ARGUMENT);
  EXPECT_EQ(KZDReadUyvy(nullptr, 0, frame_.data(), frame_.size()), KZD_READ_BAD_ARGUMENT);
  EXPECT_NE(std::string(KZDReadMessage(nullptr)), "");
  KZDReadFile* none = nullptr;
  EXPECT_EQ(KZDReadOpen(nullptr, &none), KZD_READ_BAD_ARGUMENT);
  EXPECT_EQ(std::string(KZDReadMessage(none)), "KZDReadOpen: the path is null");
  KZDReadClose(none);
  EXPECT_EQ(KZDReadOpen(path_.c_str(), nullptr), KZD_READ_BAD_ARGUMENT);
}

// Paths are UTF-8 on every system: on Windows they must not pass through
// the code page of the day.
TEST_F(ReadApiDamage, OpensAUtf8Path) {
  const std::string name = "t\xC3\xA0ke-\xE6\x97\xA5\xE6\x9C\xAC.kzd";
  // Written through the system's wide names, which take any character.
  std::ofstream out(std::filesystem::u8path(dir_.File(name)), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
  out.close();
  ASSERT_TRUE(out) << "cannot write " << name;
  Handle handle(dir_.File(name));
  ASSERT_EQ(handle.result, KZD_READ_OK) << handle.message();
  EXPECT_EQ(handle.Info().frames, 3U);
}

#if defined(_WIN32)
// A path past MAX_PATH (260) opens as any other: Windows itself would refuse
// it without the prefix that lifts the limit.
TEST_F(ReadApiDamage, OpensAPathLongerThanMaxPath) {
  const std::string path = dir_.File(std::string(100, 'a') + "\\" + std::string(100, 'b') + "\\" +
                                     std::string(100, 'c') + "\\frames.kzd");
  ASSERT_GT(path.size(), 260U);
  const std::wstring wide(path.begin(), path.end());  // ASCII
  std::filesystem::create_directories(std::filesystem::path(L"\\\\?\\" + wide).parent_path());
  std::ofstream out(std::filesystem::path(L"\\\\?\\" + wide), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
  out.close();
  ASSERT_TRUE(out) << "cannot write " << path;
  Handle handle(path);
  ASSERT_EQ(handle.result, KZD_READ_OK) << handle.message();
  EXPECT_EQ(KZDReadUyvy(handle.file, 2, frame_.data(), frame_.size()), KZD_READ_OK) << handle.message();
}
#endif

// A file replaced in place after it was opened, as `kzd write -y` does: its
// frames are the new file's, whole, not damage of the old one, whether the
// writer has finished or still holds the file.
TEST_F(ReadApiDamage, AFileReplacedAfterTheOpenIsChangedNotDamaged) {
  const struct {
    const char* name;
    std::size_t frames;  // the new file's
    bool closed;
  } cases[] = {
      {"the writer has finished", 3, true},
      {"the writer has finished a shorter file", 1, true},
      {"the writer is at work", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wirlo_test::Store(path_, bytes_);
    Handle handle(path_);
    ASSERT_EQ(handle.result, KZD_READ_OK) << handle.message();
    ASSERT_EQ(KZDReadBgra(handle.file, 0, frame_.data(), frame_.size()), KZD_READ_OK) << handle.message();

    std::mt19937 rng(4);
    std::vector<kzdtest::Frame> others = kzdtest::RandomFrames(c.frames, kWidth, kHeight, true, rng);
    kzdtest::WriteFrames(path_, kWidth, kHeight, true, others);
    ASSERT_TRUE(!c.closed || kzdtest::Close(path_));
    for (std::uint64_t i = 0; i < frames_.size(); ++i) {
      EXPECT_EQ(KZDReadBgra(handle.file, i, frame_.data(), frame_.size()), KZD_READ_FILE_CHANGED)
          << "frame " << i << ": " << handle.message();
      EXPECT_TRUE(Contains(handle.message(), "changed")) << handle.message();
      EXPECT_EQ(KZDReadVerifyFrame(handle.file, i), KZD_READ_FILE_CHANGED) << handle.message();
    }
    if (!c.closed) {
      kzdtest::Close(path_);
    }
  }
}

// One handle per thread, on the same file at once.
TEST_F(ReadApiDamage, HandlesOnOneFileReadOnThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (std::size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([this, t, &failures] {
      Handle handle(path_);
      Bytes even(kWidth * kHeight), odd(kWidth * kHeight);
      for (int round = 0; round < 50; ++round) {
        const std::size_t i = (t + std::size_t(round)) % frames_.size();
        const bool same =
            handle.result == KZD_READ_OK &&
            KZDReadFields(handle.file, i, even.data(), odd.data(), even.size()) == KZD_READ_OK &&
            even == frames_[i].planes.even_video && odd == frames_[i].planes.odd_video;
        failures[t] += same ? 0 : 1;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures, std::vector<int>(failures.size(), 0));
}

}  // namespace
