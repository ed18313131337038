// Bounded memory: inputs whose headers or sizes claim far more than their
// bytes hold are refused, under an address-space limit below 1 GB, with a
// message instead of an allocation that the limit (or the machine) kills;
// and an allocation that does fail says what it was for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "header_crafting.h"
#include "kzd_format.h"
#include "kzd_run.h"
#include "support/png_codec.h"

namespace kzd_test {
namespace {

// Under the sanitizers every process reserves terabytes of address space
// for shadow memory, so no address-space limit can hold.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimitsHold = false;
#else
constexpr bool kAddressSpaceLimitsHold = true;
#endif

const std::string kAddressSpace = "--as=1000000000";  // just below 1 GB

struct LimitCase {
  const char* what;
  std::vector<std::string> args;  // after `kzd`; "DIR/" is replaced by the folder
  const char* message;
};

TEST(MemoryLimits, ClaimsAreRefusedBeforeAnythingIsSizedFromThem) {
  if (!kAddressSpaceLimitsHold) {
    GTEST_SKIP() << "address-space limits do not hold under the sanitizers";
  }
  const Folder folder;
  // A 1-bit PNG of 20000x20000 pixels that compresses to a few dozen KB.
  const Bytes blank(std::size_t{20000} / 8 * 20000, 0);
  kzd_tool::WritePng(folder / "bomb.png", 20000, 20000, kzd_tool::PngColour::kGrey, 1, blank.data(),
                     blank.size());
  ASSERT_LT(std::filesystem::file_size(folder / "bomb.png"), 100000u);
  Store(folder / "short.bgra", Bytes(1000, 1));

  // A closed KZD file of one 2x268435456 frame with alpha, its header and
  // record header valid, 1.6 GB long but sparse: it takes a few KB of disk.
  ASSERT_TRUE(WritePatternFile(folder / "small.kzd", "8x4", 1));
  Bytes header = kzdtest::WithHeader(Load(folder / "small.kzd"), [](kzd::format::FileHeader& h) {
    h.width = 2;
    h.height = 268435456;
  });
  header.resize(kzd::format::kFileHeaderSize);
  const auto record = kzd::format::Encode(kzd::format::RecordSizes(2, 268435456, true));
  header.insert(header.end(), record.begin(), record.end());
  Store(folder / "sparse.kzd", header);
  std::filesystem::resize_file(
      folder / "sparse.kzd",
      kzd::format::kFileHeaderSize + kzd::format::kRecordHeaderSize + 3 * std::uint64_t{2} * 268435456);

  const std::vector<LimitCase> cases = {
      {"a PNG bomb",
       {"write", "DIR/out.kzd", "DIR/bomb.png"},
       "400000000 pixels, more than --max-png-pixels"},
      {"a PNG bomb with the pixel limit raised",
       {"write", "DIR/out.kzd", "DIR/bomb.png", "--max-png-pixels", "400000000"},
       "1600000000 bytes, more than --max-frame-bytes 1073741824"},
      {"a PNG bomb with both limits raised",
       {"write", "DIR/out.kzd", "DIR/bomb.png", "--max-png-pixels", "400000000", "--max-frame-bytes", "2G"},
       "cannot allocate 1600000000 bytes for the 20000x20000 frame buffer: out of memory"},
      {"a raw file far shorter than its size",
       {"write", "DIR/out.kzd", "--raw", "16384x16384", "DIR/short.bgra"},
       "holds 1000 bytes, less than one 16384x16384 frame"},
      {"a sparse KZD file of a 1.6 GB frame",
       {"info", "DIR/sparse.kzd"},
       "sparse.kzd: each frame takes 1610612776 bytes, more than --max-frame-bytes"},
      {"verifying it with the limit raised, in bounded pieces",
       {"info", "DIR/sparse.kzd", "--max-frame-bytes", "2G"},
       "frame 0: the planes are damaged"},
      {"exporting it", {"export", "DIR/sparse.kzd", "-o", "DIR/x.y4m"}, "each frame takes 1610612776 bytes"},
      {"repairing it", {"repair", "DIR/sparse.kzd", "-o", "DIR/r.kzd"}, "each frame takes 1610612776 bytes"},
  };
  for (const LimitCase& c : cases) {
    std::vector<std::string> argv{"prlimit", kAddressSpace, KzdPath()};
    for (const std::string& arg : c.args) {
      argv.push_back(arg.rfind("DIR/", 0) == 0 ? folder / arg.substr(4) : arg);
    }
    const Outcome outcome = RunProgram(argv);
    EXPECT_EQ(outcome.exit_code, 1) << c.what << ": " << outcome;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": " << outcome;
    EXPECT_EQ(outcome.err.find("std::bad_alloc"), std::string::npos) << c.what << ": " << outcome;
  }
}

// From a pipe nothing tells the length ahead: the first frame is read into
// the one buffer before the read-ahead buffer is allocated, so 1000 bytes
// given as a 1 GiB frame fail as short input within 1.5 GB of address
// space, which two such buffers would not fit.
TEST(MemoryLimits, AShortPipeFailsBeforeTheSecondFrameBuffer) {
  if (!kAddressSpaceLimitsHold) {
    GTEST_SKIP() << "address-space limits do not hold under the sanitizers";
  }
  const Folder folder;
  Store(folder / "short.bgra", Bytes(1000, 1));
  const Outcome outcome =
      RunProgram({"sh", "-c", "cat \"$1\" | prlimit --as=1500000000 \"$2\" write \"$3\" --raw 16384x16384 -",
                  "sh", folder / "short.bgra", KzdPath(), folder / "out.kzd"});
  EXPECT_EQ(outcome.exit_code, 1) << outcome;
  EXPECT_NE(outcome.err.find("standard input ends inside the frame: 1000 of 1073741824 bytes"),
            std::string::npos)
      << outcome;
}

}  // namespace
}  // namespace kzd_test
