// The reader on damaged, cut and crafted files: every one gives a clear
// error or, for an unclosed file cut short, the frames before the cut.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "header_crafting.h"
#include "kzd_format.h"
#include "kzd_last_error.h"
#include "kzd_test_support.h"

namespace {

namespace format = kzd::format;
using kzdtest::Frame;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kWidth = 3;
constexpr std::int32_t kHeight = 2;
constexpr std::size_t kRecordSize = 40 + 3 * kWidth * kHeight;

using wirlo_test::Load;
using wirlo_test::Store;

// A small file of three frames with alpha, as the writer leaves it closed
// and as it stood before the close.
class Damaged : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(1);
    frames_ = kzdtest::RandomFrames(3, kWidth, kHeight, true, rng);
    const std::string path = dir_.File("source.kzd");
    kzdtest::WriteFrames(path, kWidth, kHeight, true, frames_);
    open_ = Load(path);
    ASSERT_TRUE(kzdtest::Close(path)) << KZDLastError();
    closed_ = Load(path);
    ASSERT_EQ(closed_.size(), 64 + 3 * kRecordSize);
    ASSERT_EQ(open_.size(), closed_.size());
  }

  // Reads `bytes` as a file and checks every frame; returns the error's
  // message, or "" if the file read cleanly.
  std::string ReadError(const Bytes& bytes) {
    Store(path_, bytes);
    try {
      kzd::Reader reader(path_);
      reader.Verify();
    } catch (const kzd::Error& e) {
      return e.what();
    }
    return "";
  }

  kzdtest::TempDir dir_;
  std::string path_ = dir_.File("damaged.kzd");
  std::vector<Frame> frames_;
  Bytes open_;
  Bytes closed_;
};

TEST_F(Damaged, ClosedFileCutAnywhereIsAnError) {
  for (std::size_t size = 0; size < closed_.size(); ++size) {
    SCOPED_TRACE("cut at " + std::to_string(size));
    const std::string error = ReadError(Bytes(closed_.begin(), closed_.begin() + std::ptrdiff_t(size)));
    EXPECT_EQ(error.rfind(path_ + ": byte ", 0), 0u) << error;
  }
}

TEST_F(Damaged, UnclosedFileCutAnywhereKeepsTheFramesBeforeTheCut) {
  for (std::size_t size = 0; size <= open_.size(); ++size) {
    SCOPED_TRACE("cut at " + std::to_string(size));
    Store(path_, Bytes(open_.begin(), open_.begin() + std::ptrdiff_t(size)));
    if (size < 64) {
      EXPECT_THROW(kzd::Reader{path_}, kzd::Error);
      continue;
    }
    kzd::Reader reader(path_);
    EXPECT_FALSE(reader.info().closed);
    EXPECT_EQ(reader.dropped_bytes(), (size - 64) % kRecordSize);
    kzdtest::ExpectFrames(reader,
                          std::vector<Frame>(frames_.begin(), frames_.begin() + (size - 64) / kRecordSize));
  }
}

// Every byte changed on its own is found, and the error names the frame it
// lies in (or does not name one, in the file header).
TEST_F(Damaged, AnyChangedByteIsFoundWhereItIs) {
  for (const Bytes* file : {&closed_, &open_}) {
    for (std::size_t at = 0; at < file->size(); ++at) {
      for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
        SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(flip) +
                     (file == &closed_ ? " (closed)" : " (open)"));
        Bytes bytes = *file;
        bytes[at] ^= flip;
        const std::string error = ReadError(bytes);
        ASSERT_FALSE(error.empty());
        if (at < 64) {
          EXPECT_EQ(error.find("frame"), std::string::npos) << error;
        } else {
          EXPECT_NE(error.find("frame " + std::to_string((at - 64) / kRecordSize) + ":"), std::string::npos)
              << error;
        }
      }
    }
  }
}

// Damage a checksum cannot see: headers that hash right but say wrong things.
struct Crafted {
  const char* what;
  std::function<void(format::FileHeader&)> change;
  const char* error;  // a part of the message
};

class CraftedHeader : public Damaged, public ::testing::WithParamInterface<Crafted> {};

TEST_P(CraftedHeader, IsRefused) {
  const std::string error = ReadError(kzdtest::WithHeader(closed_, GetParam().change));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Reader, CraftedHeader,
    ::testing::Values(
        Crafted{"Version", [](format::FileHeader& h) { h.version = 2; }, "byte 8: unsupported version 2"},
        Crafted{"HeaderSize", [](format::FileHeader& h) { h.header_size = 128; },
                "byte 12: the header size is 128, not 64"},
        Crafted{"UnknownFlag", [](format::FileHeader& h) { h.flags |= 1u << 9; },
                "byte 16: unknown flags 0x200"},
        Crafted{"NoFields", [](format::FileHeader& h) { h.flags &= ~format::kFlagFields; },
                "byte 16: frames without fields"},
        Crafted{"ZeroWidth", [](format::FileHeader& h) { h.width = 0; },
                "byte 20: the frame size 0 x 2 is not valid"},
        Crafted{"OddHeight", [](format::FileHeader& h) { h.height = 3; },
                "the frame size 3 x 3 is not valid"},
        Crafted{"HugeFrame",
                [](format::FileHeader& h) {
                  h.width = 0xFFFFFFFFu;
                  h.height = 0xFFFFFFFEu;
                },
                "the frame size 4294967295 x 4294967294 is not valid"},
        Crafted{"LargerFrame", [](format::FileHeader& h) { h.width = 6; },
                "byte 238: its header declares 3 frames of 76 bytes, but the file has room for 2"},
        Crafted{"SmallerFrame", [](format::FileHeader& h) { h.width = 1; },
                "byte 80: frame 0: the record's plane sizes 6 and 3 do not match the header's 2 and 1"},
        Crafted{"HugeFrameCount", [](format::FileHeader& h) { h.frame_count = ~std::uint64_t{0}; },
                "byte 238: its header declares 18446744073709551615 frames of 58 bytes, but the file has "
                "room for 3"},
        Crafted{"FewerFrames", [](format::FileHeader& h) { h.frame_count = 2; },
                "byte 180: 58 bytes follow the last of the 2 frames its header declares"},
        Crafted{"CountInUnclosedFile", [](format::FileHeader& h) { h.flags &= ~format::kFlagClosed; },
                "byte 32: a frame count of 3 in a file that was not closed"},
        Crafted{"AlphaDropped", [](format::FileHeader& h) { h.flags &= ~format::kFlagAlpha; },
                "plane sizes 6 and 3 do not match the header's 6 and 0"}),
    [](const ::testing::TestParamInfo<Crafted>& info) { return info.param.what; });

// Reserved bytes that hash right are still refused, at the byte that is set.
TEST_F(Damaged, SetReservedHeaderBytesAreFoundWhereTheyAre) {
  for (const std::size_t at : {std::size_t{29}, std::size_t{45}}) {
    Bytes changed = closed_;
    changed[at] = 1;
    format::FileHeaderBytes bytes;
    std::copy(changed.begin(), changed.begin() + 64, bytes.begin());
    format::FileHeader header;
    const std::uint64_t checksum = format::Decode(bytes, header).computed_checksum;
    for (std::size_t i = 0; i < 8; ++i) {
      changed[format::kFileChecksumAt + i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    }
    EXPECT_EQ(ReadError(changed),
              path_ + ": byte " + std::to_string(at) + ": reserved header bytes are not zero");
  }
}

TEST_F(Damaged, RecordsOutOfOrderAreRefused) {
  Bytes swapped = closed_;
  std::swap_ranges(swapped.begin() + 64, swapped.begin() + 64 + kRecordSize,
                   swapped.begin() + 64 + kRecordSize);
  EXPECT_EQ(ReadError(swapped), path_ + ": byte 72: frame 0: the record says it is frame 1");
}

TEST_F(Damaged, BytesAfterTheLastFrameOfAClosedFileAreRefused) {
  Bytes longer = closed_;
  longer.push_back(0);
  EXPECT_EQ(ReadError(longer),
            path_ + ": byte 238: 1 bytes follow the last of the 3 frames its header declares");
}

TEST_F(Damaged, NotAKzdFile) {
  Bytes text(100, 'x');
  EXPECT_EQ(ReadError(text), path_ + ": byte 0: not a KZD file: the magic bytes are wrong");
  EXPECT_EQ(ReadError({}),
            path_ + ": byte 0: the file is 0 bytes long, too short for the 64-byte KZD header");
}

TEST(Reader, MissingFile) {
  kzdtest::TempDir dir;
  const std::string path = dir.File("none.kzd");
  try {
    kzd::Reader reader(path);
    FAIL() << "opened a missing file";
  } catch (const kzd::Error& e) {
    EXPECT_EQ(std::string(e.what()), path + ": cannot open it for reading: No such file or directory");
  }
}

TEST_F(Damaged, FrameOutOfRange) {
  Store(path_, closed_);
  kzd::Reader reader(path_);
  kzd::Planes planes;
  try {
    reader.ReadFrame(3, planes);
    FAIL() << "read a frame past the end";
  } catch (const kzd::Error& e) {
    EXPECT_EQ(std::string(e.what()), path_ + ": there is no frame 3: the file has 3 frames");
  }
}

}  // namespace
