// The writer library called directly, its files read back with the reader.
#if defined(_WIN32)
#include <winerror.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "file_bytes.h"
#include "kzd_format.h"
#include "kzd_last_error.h"
#include "kzd_test_support.h"
#include "kzd_timing.h"

namespace {

using kzdtest::Frame;
using kzdtest::TempDir;
#if !defined(_WIN32)
using kzdtest::InChild;
using kzdtest::Say;
#endif

struct RoundTripCase {
  std::int32_t width;
  std::int32_t height;
  bool alpha;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, ReadsBackEveryPlaneAndTag) {
  const RoundTripCase c = GetParam();
  TempDir dir;
  const std::string path = dir.File("take.kzd");
  std::mt19937 rng(static_cast<unsigned>(c.width * 131 + c.height));
  std::vector<Frame> frames = kzdtest::RandomFrames(5, c.width, c.height, c.alpha, rng);
  frames[0].tag = 0;
  frames[1].tag = 0xFFFFFFFFu;
  kzdtest::WriteFrames(path, c.width, c.height, c.alpha, frames);
  ASSERT_TRUE(kzdtest::Close(path)) << KZDLastError();

  kzd::Reader reader(path);
  EXPECT_EQ(reader.info().version, kzd::format::kVersion);
  EXPECT_EQ(reader.info().declared_frames, frames.size());
  EXPECT_EQ(reader.info().header_damage, "");
  EXPECT_EQ(reader.FileDamage(), "");
  EXPECT_FALSE(reader.info().being_written);
  EXPECT_EQ(reader.info().width, c.width);
  EXPECT_EQ(reader.info().height, c.height);
  EXPECT_TRUE(reader.info().fields);
  EXPECT_EQ(reader.info().alpha, c.alpha);
  EXPECT_TRUE(reader.info().closed);
  EXPECT_EQ(reader.dropped_bytes(), 0u);
  EXPECT_EQ(reader.info().file_size, std::filesystem::file_size(path));
  kzdtest::ExpectFrames(reader, frames);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip,
                         ::testing::Values(RoundTripCase{4, 2, true}, RoundTripCase{4, 2, false},
                                           RoundTripCase{1, 2, true}, RoundTripCase{7, 6, true},
                                           RoundTripCase{720, 486, true}, RoundTripCase{33, 10, false}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                  (info.param.alpha ? "Alpha" : "NoAlpha");
                         });

TEST(Writer, FileWithoutFramesReadsAsEmpty) {
  TempDir dir;
  const std::string path = dir.File("empty.kzd");
  ASSERT_TRUE(kzdtest::Build(path, 8, 4, true));
  ASSERT_TRUE(kzdtest::Close(path));
  kzd::Reader reader(path);
  EXPECT_TRUE(reader.info().closed);
  EXPECT_TRUE(reader.frames().empty());
}

TEST(Writer, ReopeningANameTruncatesTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("again.kzd");
  std::mt19937 rng(7);
  std::vector<Frame> first = kzdtest::RandomFrames(3, 4, 2, true, rng);
  kzdtest::WriteFrames(path, 4, 2, true, first);
  ASSERT_TRUE(kzdtest::Close(path));
  std::vector<Frame> second = kzdtest::RandomFrames(1, 2, 4, false, rng);
  kzdtest::WriteFrames(path, 2, 4, false, second);
  ASSERT_TRUE(kzdtest::Close(path));
  kzd::Reader reader(path);
  EXPECT_EQ(reader.info().width, 2);
  kzdtest::ExpectFrames(reader, second);
}

// Each refusal gives false and a reason, and leaves the open file as it was.
struct Refusal {
  const char* what;
  std::function<bool(std::string& open_name, std::string& other_name)> call;
  const char* reason;  // a part of KZDLastError()
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, GiveFalseAndAReason) {
  TempDir dir;
  std::string open_name = dir.File("open.kzd");
  std::string other_name = dir.File("other.kzd");
  std::mt19937 rng(3);
  std::vector<Frame> frames = kzdtest::RandomFrames(2, 4, 2, true, rng);
  ASSERT_TRUE(kzdtest::Build(open_name, 4, 2, true));
  ASSERT_TRUE(kzdtest::WriteFrame(open_name, frames[0]));

  EXPECT_FALSE(GetParam().call(open_name, other_name));
  EXPECT_NE(std::string(KZDLastError()).find(GetParam().reason), std::string::npos) << KZDLastError();
  // A refused BuildKZDFile creates nothing.
  EXPECT_FALSE(std::filesystem::exists(other_name));

  ASSERT_TRUE(kzdtest::WriteFrame(open_name, frames[1])) << KZDLastError();
  ASSERT_TRUE(kzdtest::Close(open_name)) << KZDLastError();
  kzd::Reader reader(open_name);
  kzdtest::ExpectFrames(reader, frames);
  EXPECT_EQ(reader.info().version, kzd::format::kVersion);
  EXPECT_FALSE(kzd::format::StoresTiming(reader.info().timing));
}

std::uint8_t plane[8] = {};
constexpr KZDPictureTiming kPal = {25, 1, 12, 11, KZD_FIELD_ORDER_TOP_FIRST};

bool SetTiming(const std::string& name, KZDPictureTiming timing) {
  return SetKZDPictureTiming(name.c_str(), &timing) == 1;
}

// The system's own words, which differ between Windows versions (and Wine).
#if defined(_WIN32)
const std::string kNoSuchFolder =
    "cannot create the file: " + std::system_category().message(ERROR_PATH_NOT_FOUND);
#else
const std::string kNoSuchFolder = "cannot create the file: No such file or directory";
#endif

const Refusal kRefusals[] = {
    {"build with a null name", [](auto&, auto&) { return BuildKZDFile(nullptr, 4, 2, true, true, false); },
     "BuildKZDFile: the name is null"},
    {"build of a name already open",
     [](auto& open, auto&) { return BuildKZDFile(open.data(), 4, 2, true, true, false); }, "is already open"},
    {"width 0", [](auto&, auto& other) { return BuildKZDFile(other.data(), 0, 2, true, true, false); },
     "cannot take frames of 0 x 2"},
    {"negative width",
     [](auto&, auto& other) { return BuildKZDFile(other.data(), -4, 2, true, true, false); },
     "cannot take frames of -4 x 2"},
    {"height 0", [](auto&, auto& other) { return BuildKZDFile(other.data(), 4, 0, true, true, false); },
     "cannot take frames of 4 x 0"},
    {"odd height", [](auto&, auto& other) { return BuildKZDFile(other.data(), 4, 3, true, true, false); },
     "cannot take frames of 4 x 3"},
    {"negative height",
     [](auto&, auto& other) { return BuildKZDFile(other.data(), 4, -2, true, true, false); },
     "cannot take frames of 4 x -2"},
    {"more pixels than a 32-bit size holds",
     [](auto&, auto& other) { return BuildKZDFile(other.data(), 46341, 46342, true, true, false); },
     "cannot take frames of 46341 x 46342"},
    {"pixel count that wraps 32 bits",
     [](auto&, auto& other) { return BuildKZDFile(other.data(), 65536, 65536, true, false, false); },
     "cannot take frames of 65536 x 65536"},
    {"frames without fields",
     [](auto&, auto& other) { return BuildKZDFile(other.data(), 4, 2, false, true, false); }, "two fields"},
    {"reserved build argument",
     [](auto&, auto& other) { return BuildKZDFile(other.data(), 4, 2, true, true, true); },
     "reserved argument must be false"},
    {"build where no file can be created",
     [](auto&, auto& other) {
       std::string name = other + "/missing/x.kzd";
       return BuildKZDFile(name.data(), 4, 2, true, true, false);
     },
     kNoSuchFolder.c_str()},
    {"write with a null name",
     [](auto&, auto&) { return WriteKZDFile(nullptr, 1, plane, plane, plane, plane, nullptr, false); },
     "WriteKZDFile: the name is null"},
    {"write to a name not open",
     [](auto&, auto& other) {
       return WriteKZDFile(other.data(), 1, plane, plane, plane, plane, nullptr, false);
     },
     "' is not open"},
    {"write with the reserved pointer set",
     [](auto& open, auto&) { return WriteKZDFile(open.data(), 1, plane, plane, plane, plane, plane, false); },
     "reserved arguments must be null and false"},
    {"write with the reserved flag set",
     [](auto& open, auto&) {
       return WriteKZDFile(open.data(), 1, plane, plane, plane, plane, nullptr, true);
     },
     "reserved arguments must be null and false"},
    {"null odd video",
     [](auto& open, auto&) {
       return WriteKZDFile(open.data(), 1, nullptr, plane, plane, plane, nullptr, false);
     },
     "a video plane is null"},
    {"null even video",
     [](auto& open, auto&) {
       return WriteKZDFile(open.data(), 1, plane, nullptr, plane, plane, nullptr, false);
     },
     "a video plane is null"},
    {"null even alpha in a file with alpha",
     [](auto& open, auto&) {
       return WriteKZDFile(open.data(), 1, plane, plane, nullptr, plane, nullptr, false);
     },
     "an alpha plane is null"},
    {"null odd alpha in a file with alpha",
     [](auto& open, auto&) {
       return WriteKZDFile(open.data(), 1, plane, plane, plane, nullptr, nullptr, false);
     },
     "an alpha plane is null"},
    {"close with a null name", [](auto&, auto&) { return CloseKZDFile(nullptr); },
     "CloseKZDFile: the name is null"},
    {"close of a name not open", [](auto&, auto& other) { return CloseKZDFile(other.data()); },
     "' is not open"},
    {"timing with a null name", [](auto&, auto&) { return SetKZDPictureTiming(nullptr, &kPal) == 1; },
     "SetKZDPictureTiming: the name is null"},
    {"null timing", [](auto& open, auto&) { return SetKZDPictureTiming(open.c_str(), nullptr) == 1; },
     "the timing is null"},
    {"timing for a name not open", [](auto&, auto& other) { return SetTiming(other, kPal); },
     "' is not open"},
    {"timing after the first frame", [](auto& open, auto&) { return SetTiming(open, kPal); },
     "frames are written already (1); the timing must be stored before the first"},
    {"rate with a zero denominator",
     [](auto& open, auto&) {
       return SetTiming(open, KZDPictureTiming{25, 0, 0, 0, 0});
     },
     "the frame rate 25/0 has a zero denominator"},
    {"aspect with a zero denominator",
     [](auto& open, auto&) {
       return SetTiming(open, KZDPictureTiming{0, 0, 10, 0, 0});
     },
     "the pixel aspect ratio 10/0 has a zero denominator"},
    {"rate with a term above 2^31 - 1",
     [](auto& open, auto&) {
       return SetTiming(open, KZDPictureTiming{2147483648u, 1, 0, 0, 0});
     },
     "the frame rate 2147483648/1 has a term above 2147483647"},
    {"aspect with a term above 2^31 - 1",
     [](auto& open, auto&) {
       return SetTiming(open, KZDPictureTiming{0, 0, 1, 4294967295u, 0});
     },
     "the pixel aspect ratio 1/4294967295 has a term above 2147483647"},
    {"unknown field order",
     [](auto& open, auto&) {
       return SetTiming(open, KZDPictureTiming{0, 0, 0, 0, 4});
     },
     "the field order 4 is unknown (0 to 3)"},
};

INSTANTIATE_TEST_SUITE_P(Writer, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           std::string name = info.param.what;
                           std::replace_if(
                               name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                           return name;
                         });

// One file reached under a second name is another writer's file: refused,
// left as it is, and seen by a reader as being written, until it is closed.
TEST(Writer, AFileBeingWrittenUnderAnotherNameIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("take.kzd");
  const std::string other_name = (std::filesystem::path(path).parent_path() / "." / "take.kzd").string();
  std::mt19937 rng(23);
  std::vector<Frame> frames = kzdtest::RandomFrames(2, 4, 2, true, rng);
  kzdtest::WriteFrames(path, 4, 2, true, frames);
  const std::vector<std::uint8_t> before = wirlo_test::Load(path);

  EXPECT_FALSE(kzdtest::Build(other_name, 4, 2, true));
  EXPECT_EQ(std::string(KZDLastError()),
            "BuildKZDFile: '" + other_name + "' is being written by another process");
  EXPECT_EQ(wirlo_test::Load(path), before);
  EXPECT_TRUE(kzd::Reader(path).info().being_written);

  ASSERT_TRUE(kzdtest::Close(path)) << KZDLastError();
  kzd::Reader reader(path);
  EXPECT_FALSE(reader.info().being_written);
  kzdtest::ExpectFrames(reader, frames);
}

TEST(Writer, RefusesCallsOnAClosedName) {
  TempDir dir;
  std::string name = dir.File("closed.kzd");
  ASSERT_TRUE(BuildKZDFile(name.data(), 4, 2, true, false, false));
  ASSERT_TRUE(CloseKZDFile(name.data()));
  EXPECT_FALSE(WriteKZDFile(name.data(), 0, plane, plane, nullptr, nullptr, nullptr, false));
  EXPECT_EQ(std::string(KZDLastError()), "WriteKZDFile: '" + name + "' is not open");
  EXPECT_FALSE(CloseKZDFile(name.data()));
  EXPECT_EQ(std::string(KZDLastError()), "CloseKZDFile: '" + name + "' is not open");
}

// Each call starts with no reason, so a success never shows an older one.
TEST(Writer, LastErrorBelongsToTheLastCall) {
  TempDir dir;
  std::string name = dir.File("reason.kzd");
  std::vector<unsigned char> frame_plane(4 * 2);
  EXPECT_FALSE(CloseKZDFile(name.data()));
  EXPECT_NE(std::string(KZDLastError()), "");
  ASSERT_TRUE(BuildKZDFile(name.data(), 4, 2, true, false, false));
  EXPECT_EQ(std::string(KZDLastError()), "");
  EXPECT_FALSE(
      WriteKZDFile(nullptr, 0, frame_plane.data(), frame_plane.data(), nullptr, nullptr, nullptr, false));
  EXPECT_EQ(std::string(KZDLastError()), "WriteKZDFile: the name is null");
  EXPECT_TRUE(
      WriteKZDFile(name.data(), 0, frame_plane.data(), frame_plane.data(), nullptr, nullptr, nullptr, false));
  EXPECT_EQ(std::string(KZDLastError()), "");
  EXPECT_FALSE(BuildKZDFile(name.data(), 4, 2, true, false, false));
  EXPECT_EQ(std::string(KZDLastError()), "BuildKZDFile: '" + name + "' is already open");
  EXPECT_TRUE(CloseKZDFile(name.data()));
  EXPECT_EQ(std::string(KZDLastError()), "");
}

TEST(Writer, LastErrorIsPerThread) {
  std::thread([] { EXPECT_FALSE(CloseKZDFile(nullptr)); }).join();
  std::string seen = "unset";
  std::thread([&] { seen = KZDLastError(); }).join();
  EXPECT_EQ(seen, "");
}

#if !defined(_WIN32)
// Builds `path` and writes `frames` in a process that then ends without
// closing it; returns the file a reader finds afterwards.
std::string WrittenAndLeftOpen(const std::string& path, std::vector<Frame>& frames) {
  const std::string said = InChild([&](int out) {
    bool ok = kzdtest::Build(path, 6, 4, true);
    for (Frame& frame : frames) {
      ok = ok && kzdtest::WriteFrame(path, frame);
    }
    Say(out, ok ? "written" : KZDLastError());
  });
  EXPECT_EQ(said, "written\n");
  return path;
}
#else
// Without fork, the file is copied as it stands before CloseKZDFile: that
// is what a process ending at that point leaves, as the writer keeps no
// bytes of its own back.
std::string WrittenAndLeftOpen(const std::string& path, std::vector<Frame>& frames) {
  kzdtest::WriteFrames(path, 6, 4, true, frames);
  const std::string copy = path + ".copy";
  std::error_code error;
  std::filesystem::copy_file(path, copy, error);
  EXPECT_FALSE(error) << "copying the open file: " << error.message();
  EXPECT_TRUE(kzdtest::Close(path)) << KZDLastError();
  return copy;
}
#endif

TEST(Writer, FileNeverClosedKeepsItsFrames) {
  TempDir dir;
  std::mt19937 rng(11);
  std::vector<Frame> frames = kzdtest::RandomFrames(3, 6, 4, true, rng);
  const std::string left = WrittenAndLeftOpen(dir.File("crashed.kzd"), frames);
  ASSERT_FALSE(HasFailure());

  kzd::Reader reader(left);
  EXPECT_FALSE(reader.info().closed);
  // The lock went with the process that held it.
  EXPECT_FALSE(reader.info().being_written);
  EXPECT_EQ(reader.dropped_bytes(), 0u);
  kzdtest::ExpectFrames(reader, frames);
}

#if !defined(_WIN32)
// A writer in a child process, driven line by line: it builds `path`, writes
// a frame and reports "built", then waits for a line before closing.
class ChildWriter {
 public:
  ChildWriter(const std::string& path, Frame& frame) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      const bool built = kzdtest::Build(path, 4, 2, true) && kzdtest::WriteFrame(path, frame);
      Say(from_child[1], built ? "built" : KZDLastError());
      char go = 0;
      const bool told = ::read(to_child[0], &go, 1) == 1;
      Say(from_child[1], told && kzdtest::Close(path) ? "closed" : KZDLastError());
      ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_child_ = to_child[1];
    from_child_ = from_child[0];
  }
  ChildWriter(const ChildWriter&) = delete;
  ChildWriter& operator=(const ChildWriter&) = delete;
  ~ChildWriter() {
    ::close(to_child_);
    ::close(from_child_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }

  std::string Line() {
    std::string line;
    char ch = 0;
    while (::read(from_child_, &ch, 1) == 1 && ch != '\n') {
      line += ch;
    }
    return line;
  }
  void Go() { EXPECT_EQ(::write(to_child_, "g", 1), 1); }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

// Two processes on one name: the second is refused and changes nothing,
// whatever the file held before; once the first has closed it, its take is
// whole and the name is free again.
TEST(Writer, ASecondProcessCannotWriteAFileBeingWritten) {
  TempDir dir;
  const std::string path = dir.File("take.kzd");
  std::mt19937 rng(29);
  std::vector<Frame> first = kzdtest::RandomFrames(1, 4, 2, true, rng);
  std::vector<Frame> second = kzdtest::RandomFrames(1, 4, 2, true, rng);
  {
    ChildWriter child(path, first[0]);
    ASSERT_EQ(child.Line(), "built");
    const std::vector<std::uint8_t> before = wirlo_test::Load(path);
    EXPECT_FALSE(kzdtest::Build(path, 4, 2, true));
    EXPECT_EQ(std::string(KZDLastError()),
              "BuildKZDFile: '" + path + "' is being written by another process");
    EXPECT_EQ(wirlo_test::Load(path), before);
    kzd::Reader reader(path);
    EXPECT_TRUE(reader.info().being_written);
    EXPECT_FALSE(reader.info().closed);
    kzdtest::ExpectFrames(reader, first);
    child.Go();
    EXPECT_EQ(child.Line(), "closed");
  }
  kzd::Reader closed(path);
  EXPECT_FALSE(closed.info().being_written);
  kzdtest::ExpectFrames(closed, first);

  kzdtest::WriteFrames(path, 4, 2, true, second);
  ASSERT_TRUE(kzdtest::Close(path)) << KZDLastError();
  kzd::Reader again(path);
  kzdtest::ExpectFrames(again, second);
}

// The writer never truncates on open; a symbolic link to a file not there
// yet must still lead to that file being written.
TEST(Writer, ALinkToAMissingFileWritesTheFileItLeadsTo) {
  TempDir dir;
  const std::string link = dir.File("link.kzd");
  const std::string target = dir.File("target.kzd");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::mt19937 rng(31);
  std::vector<Frame> frames = kzdtest::RandomFrames(1, 4, 2, false, rng);
  kzdtest::WriteFrames(link, 4, 2, false, frames);
  ASSERT_TRUE(kzdtest::Close(link)) << KZDLastError();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  kzd::Reader reader(target);
  kzdtest::ExpectFrames(reader, frames);
}

// A header that cannot be written leaves no empty file behind where there
// was none; an existing file may be emptied, as it was to be replaced.
TEST(Writer, AFailedHeaderLeavesNoNewEmptyFile) {
  TempDir dir;
  const std::string path = dir.File("new.kzd");
  const std::string said = InChild([&](int out) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      Say(out, "setrlimit failed");
      return;
    }
    Say(out, kzdtest::Build(path, 4, 2, true) ? "built" : KZDLastError());
  });
  EXPECT_EQ(said, "BuildKZDFile: '" + path + "': cannot write the header: File too large\n");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A named pipe cannot take a KZD file, whose header is rewritten in place:
// it is refused at once, with or without a reader at its other end, rather
// than waited on until a reader comes. In a child, so that a wait fails the
// test instead of hanging it.
TEST(Writer, ANamedPipeIsRefusedAtOnce) {
  TempDir dir;
  const std::string path = dir.File("pipe.kzd");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  for (const bool with_reader : {false, true}) {
    const std::string said = InChild([&](int out) {
      ::alarm(10);
      const int reader = with_reader ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
      Say(out, kzdtest::Build(path, 4, 2, true) ? "built" : KZDLastError());
      if (reader >= 0) {
        ::close(reader);
      }
    });
    EXPECT_EQ(said,
              "BuildKZDFile: '" + path +
                  "': cannot create the file: it is a named pipe or a socket, and a KZD file is written "
                  "with positioned writes: give a file's name\n")
        << (with_reader ? "with a reader" : "without one");
  }
}
#endif

// Past the writer's write-behind and space-reservation steps (tens of MiB):
// every frame reads back, and once closed the file holds no space past its end.
TEST(Writer, LargeFileReadsBackAndKeepsNoSpacePastItsEnd) {
  TempDir dir;
  const std::string path = dir.File("large.kzd");
  std::mt19937 rng(17);
  std::vector<Frame> frames = kzdtest::RandomFrames(45, 720, 486, true, rng);
  kzdtest::WriteFrames(path, 720, 486, true, frames);
  ASSERT_TRUE(kzdtest::Close(path)) << KZDLastError();
  kzd::Reader reader(path);
  kzdtest::ExpectFrames(reader, frames);
#if !defined(_WIN32)
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // st_blocks counts 512-byte units; one file-system block of slack for the last.
  EXPECT_LE(std::uint64_t(status.st_blocks) * 512, std::uint64_t(status.st_size) + 65536);
#endif
}

// With the file size limited to two and a half frames, the third write
// fails part way, and the file holds the two frames before it, whether it is
// closed afterwards or the process ends with it open.
class SizeLimit : public ::testing::TestWithParam<bool> {};

TEST_P(SizeLimit, FailedWriteLeavesTheCompleteFrames) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no file size limit that makes a write fail part way";
#else
  const bool close_after = GetParam();
  TempDir dir;
  const std::string path = dir.File("limited.kzd");
  constexpr std::int32_t kWidth = 64;
  constexpr std::int32_t kHeight = 32;
  const std::uint64_t record = 40 + 3 * std::uint64_t{kWidth} * kHeight;
  std::mt19937 rng(5);
  std::vector<Frame> frames = kzdtest::RandomFrames(3, kWidth, kHeight, true, rng);
  const std::string said = InChild([&](int out) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 + 2 * record + record / 2, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      Say(out, "setrlimit failed");
      return;
    }
    Say(out, kzdtest::Build(path, kWidth, kHeight, true) ? "built" : KZDLastError());
    for (Frame& frame : frames) {
      Say(out, kzdtest::WriteFrame(path, frame) ? "written" : KZDLastError());
    }
    if (close_after) {
      Say(out, kzdtest::Close(path) ? "closed" : KZDLastError());
    }
  });
  std::string expected = "built\nwritten\nwritten\nWriteKZDFile: '" + path +
                         "': writing frame 2 failed: File too large; the file keeps its 2 complete frames\n";
  if (close_after) {
    expected += "closed\n";
  }
  EXPECT_EQ(said, expected);

  // Closing adds the header's copy after the frames.
  EXPECT_EQ(std::filesystem::file_size(path), 64 + 2 * record + (close_after ? 64 : 0));
  kzd::Reader reader(path);
  EXPECT_EQ(reader.info().closed, close_after);
  EXPECT_EQ(reader.dropped_bytes(), 0u);
  frames.pop_back();
  kzdtest::ExpectFrames(reader, frames);
#endif
}

INSTANTIATE_TEST_SUITE_P(Writer, SizeLimit, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Closed" : "LeftOpen";
                         });

TEST(Writer, FullDeviceFailsWithTheReason) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no device that is always full";
#else
  std::string name = "/dev/full";
  EXPECT_FALSE(BuildKZDFile(name.data(), 4, 2, true, true, false));
  EXPECT_EQ(std::string(KZDLastError()),
            "BuildKZDFile: '/dev/full': cannot write the header: No space left on device");
  EXPECT_FALSE(CloseKZDFile(name.data()));
  EXPECT_EQ(std::string(KZDLastError()), "CloseKZDFile: '/dev/full' is not open");
#endif
}

// A device has nothing to flush, and must not fail the close for it.
TEST(Writer, TheNullDeviceTakesAWholeFile) {
#if defined(_WIN32)
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  std::mt19937 rng(13);
  std::vector<Frame> frames = kzdtest::RandomFrames(2, 4, 2, true, rng);
  kzdtest::WriteFrames(device, 4, 2, true, frames);
  EXPECT_TRUE(kzdtest::Close(device)) << KZDLastError();
}

TEST(Writer, FilesOnSeveralThreadsAtOnce) {
  TempDir dir;
  constexpr int kThreads = 8;
  std::vector<std::vector<Frame>> frames(kThreads);
  std::vector<std::string> paths(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    std::mt19937 rng(100 + t);
    frames[t] = kzdtest::RandomFrames(20, 8 + 2 * t, 4, t % 2 == 0, rng);
    paths[t] = dir.File("thread" + std::to_string(t) + ".kzd");
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      kzdtest::WriteFrames(paths[t], 8 + 2 * t, 4, t % 2 == 0, frames[t]);
      EXPECT_TRUE(kzdtest::Close(paths[t])) << KZDLastError();
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(paths[t]);
    kzd::Reader reader(paths[t]);
    kzdtest::ExpectFrames(reader, frames[t]);
  }
}

// Writes to one name from several threads are whole records, one after the
// other, never interleaved.
TEST(Writer, ThreadsSharingAFileWriteWholeFrames) {
  TempDir dir;
  const std::string path = dir.File("shared.kzd");
  constexpr int kThreads = 4;
  constexpr int kFramesEach = 25;
  ASSERT_TRUE(kzdtest::Build(path, 16, 8, true));
  std::vector<std::thread> threads;
  std::vector<std::vector<Frame>> frames(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    std::mt19937 rng(200 + t);
    frames[t] = kzdtest::RandomFrames(kFramesEach, 16, 8, true, rng);
    for (int i = 0; i < kFramesEach; ++i) {
      frames[t][i].tag = std::uint32_t(t * 1000 + i);
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (Frame& frame : frames[t]) {
        EXPECT_TRUE(kzdtest::WriteFrame(path, frame)) << KZDLastError();
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  ASSERT_TRUE(kzdtest::Close(path));

  kzd::Reader reader(path);
  ASSERT_EQ(reader.frames().size(), std::size_t(kThreads * kFramesEach));
  std::vector<int> next(kThreads, 0);  // each thread's frames keep their order
  kzd::Planes planes;
  for (std::size_t i = 0; i < reader.frames().size(); ++i) {
    const std::uint32_t tag = reader.frames()[i].tag;
    const int t = int(tag / 1000);
    ASSERT_LT(t, kThreads);
    ASSERT_EQ(int(tag % 1000), next[t]);
    reader.ReadFrame(i, planes);
    EXPECT_EQ(planes.even_video, frames[t][next[t]].planes.even_video);
    EXPECT_EQ(planes.odd_alpha, frames[t][next[t]].planes.odd_alpha);
    ++next[t];
  }
}

}  // namespace
