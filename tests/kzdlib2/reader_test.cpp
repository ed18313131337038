// The reader on damaged, cut and crafted files: every one gives a clear
// error or, for an unclosed file cut short, the frames before the cut.
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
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
    // Closing adds the copy of the header after the records.
    ASSERT_EQ(closed_.size(), 64 + 3 * kRecordSize + 64);
    ASSERT_EQ(open_.size(), 64 + 3 * kRecordSize);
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

// A closed file cut short (a partial copy) keeps the frames it holds whole;
// cut inside its first header, it cannot be read at all.
TEST_F(Damaged, ClosedFileCutAnywhereKeepsTheFramesBeforeTheCut) {
  for (std::size_t size = 0; size < closed_.size(); ++size) {
    SCOPED_TRACE("cut at " + std::to_string(size));
    Store(path_, Bytes(closed_.begin(), closed_.begin() + std::ptrdiff_t(size)));
    if (size < 64) {
      EXPECT_THROW(kzd::Reader{path_}, kzd::Error);
      continue;
    }
    kzd::Reader reader(path_);
    EXPECT_TRUE(reader.info().closed);
    EXPECT_EQ(reader.info().declared_frames, 3u);
    const std::size_t kept = std::min<std::size_t>(3, (size - 64) / kRecordSize);
    EXPECT_EQ(reader.dropped_bytes(), size - 64 - kept * kRecordSize);
    EXPECT_EQ(reader.missing_frames(), 3 - kept);
    kzdtest::ExpectFrames(reader,
                          std::vector<Frame>(frames_.begin(), frames_.begin() + std::ptrdiff_t(kept)));
    // The count lost is named; with every frame there, the missing copy of the header.
    EXPECT_EQ(reader.FileDamage(),
              kept < 3 ? path_ + ": byte " + std::to_string(size) + ": the file is cut short: " +
                             std::to_string(kept) + " of the 3 frames its header declares are in it, " +
                             std::to_string(3 - kept) + " missing"
                       : path_ + ": byte " + std::to_string(size) +
                             ": the file is cut short: the copy of the header that ends it is missing");
    EXPECT_THROW(reader.Verify(), kzd::Error);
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

// What follows the last good frame of an unclosed file: less than a record,
// or the header's copy an unfinished close wrote, is a write that never
// finished and is left out; whole records that do not check out are frames
// lost, which keep their places as damaged frames.
TEST_F(Damaged, TheTailOfAnUnclosedFileIsAnUnfinishedWriteOrDamage) {
  const Bytes trailer(closed_.end() - 64, closed_.end());
  const struct {
    const char* what;
    Bytes tail;
    std::size_t frames;  // in the index, the three written ones first
    std::uint64_t dropped;
  } cases[] = {
      {"part of a record", Bytes(kRecordSize - 1, 0), 3, kRecordSize - 1},
      {"two records of zeros", Bytes(2 * kRecordSize, 0), 5, 0},
      {"a record of zeros and a part", Bytes(kRecordSize + 10, 0), 4, 10},
      // Longer than a record of this small frame size.
      {"the header's copy", trailer, 3, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = open_;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    Store(path_, bytes);
    kzd::Reader reader(path_);
    EXPECT_FALSE(reader.info().closed);
    EXPECT_EQ(reader.dropped_bytes(), c.dropped);
    EXPECT_EQ(reader.FileDamage(), "");
    ASSERT_EQ(reader.frames().size(), c.frames);
    for (std::size_t i = 0; i < c.frames; ++i) {
      EXPECT_EQ(reader.frames()[i].damage.empty(), i < 3) << "frame " << i;
    }
    if (c.frames > 3) {
      EXPECT_EQ(reader.frames()[3].damage, "no record starts here (the record magic is wrong)");
      EXPECT_THROW(reader.Verify(), kzd::Error);
    } else {
      EXPECT_NO_THROW(reader.Verify());
    }
  }
}

// What a reader makes of a file: the error that stops it, or for each frame
// "" when it reads back as written and otherwise why not.
struct Reading {
  std::string error;
  std::string header_damage;
  std::vector<std::string> frames;
  std::uint64_t dropped_bytes = 0;
};

Reading Read(const std::string& path, const std::vector<Frame>& expected) {
  Reading reading;
  try {
    kzd::Reader reader(path);
    reading.header_damage = reader.info().header_damage;
    reading.dropped_bytes = reader.dropped_bytes();
    kzd::Planes planes;
    for (std::size_t i = 0; i < reader.frames().size(); ++i) {
      try {
        reader.ReadFrame(i, planes);
        const kzd::Planes& want = expected.at(i).planes;
        const bool same = planes.even_video == want.even_video && planes.odd_video == want.odd_video &&
                          planes.even_alpha == want.even_alpha && planes.odd_alpha == want.odd_alpha &&
                          reader.frames()[i].tag == expected[i].tag;
        reading.frames.push_back(same ? "" : "read back wrong");
      } catch (const kzd::Error& e) {
        reading.frames.push_back(e.what());
        EXPECT_NE(reading.frames.back().find("frame " + std::to_string(i) + ":"), std::string::npos)
            << reading.frames.back();
        EXPECT_FALSE(reader.frames()[i].damage.empty() &&
                     std::string(e.what()).find("planes") == std::string::npos)
            << e.what();
      }
    }
  } catch (const kzd::Error& e) {
    reading.error = e.what();
  }
  return reading;
}

// Every byte changed on its own is found where it is, and costs no more than
// the part it lies in: a frame loses only that frame; the first header of a
// closed file is read from its copy at the end, and damage to that copy is
// reported with every frame intact. An unclosed file has no copy; a whole
// record that does not check out is a lost frame there too, even the last.
TEST_F(Damaged, AnyChangedByteCostsOnlyThePartItLiesIn) {
  for (const Bytes* file : {&closed_, &open_}) {
    const bool closed = file == &closed_;
    for (std::size_t at = 0; at < file->size(); ++at) {
      for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
        SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(flip) +
                     (closed ? " (closed)" : " (open)"));
        Bytes bytes = *file;
        bytes[at] ^= flip;
        Store(path_, bytes);
        const Reading reading = Read(path_, frames_);
        if (at < 64 && !closed) {
          EXPECT_NE(reading.error, "");
          EXPECT_EQ(reading.error.find("frame"), std::string::npos) << reading.error;
          continue;
        }
        ASSERT_EQ(reading.error, "");
        const bool in_header = at < 64 || at >= 64 + 3 * kRecordSize;
        EXPECT_EQ(reading.header_damage.empty(), !in_header) << reading.header_damage;
        const std::size_t hit = in_header ? 3 : (at - 64) / kRecordSize;
        ASSERT_EQ(reading.frames.size(), 3u);
        EXPECT_EQ(reading.dropped_bytes, 0u);
        for (std::size_t i = 0; i < reading.frames.size(); ++i) {
          EXPECT_EQ(reading.frames[i].empty(), i != hit) << "frame " << i << ": " << reading.frames[i];
        }
      }
    }
  }
}

// What readers of one frame see: the damaged frame is listed with its
// reason and refused by name; the frames around it read as written.
TEST_F(Damaged, ADamagedRecordHeaderLosesOnlyItsFrame) {
  Bytes bytes = closed_;
  const std::size_t record = 64 + kRecordSize;
  bytes[record + format::kRecordTagAt] ^= 1;
  Store(path_, bytes);
  kzd::Reader reader(path_);
  ASSERT_EQ(reader.frames().size(), 3u);
  const kzd::FrameInfo& frame = reader.frames()[1];
  EXPECT_EQ(frame.offset, record);
  EXPECT_EQ(frame.tag, 0u);
  EXPECT_EQ(frame.damage.rfind("the record header is damaged: its checksum is ", 0), 0u) << frame.damage;
  kzd::Planes planes;
  try {
    reader.ReadFrame(1, planes);
    ADD_FAILURE() << "read a damaged frame";
  } catch (const kzd::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              path_ + ": byte " + std::to_string(record) + ": frame 1: " + frame.damage);
  }
  EXPECT_THROW(reader.VerifyFrame(1), kzd::Error);
  for (const std::size_t i : {0, 2}) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(reader.frames()[i].damage, "");
    EXPECT_EQ(reader.frames()[i].tag, frames_[i].tag);
    reader.ReadFrame(i, planes);
    EXPECT_EQ(planes.odd_video, frames_[i].planes.odd_video);
    EXPECT_EQ(planes.odd_alpha, frames_[i].planes.odd_alpha);
  }
}

TEST_F(Damaged, ADamagedFirstHeaderIsReadFromItsCopy) {
  Bytes bytes = closed_;
  bytes[format::kFileWidthAt] ^= 0x40;
  Store(path_, bytes);
  kzd::Reader reader(path_);
  EXPECT_EQ(reader.info().width, kWidth);
  EXPECT_TRUE(reader.info().closed);
  EXPECT_EQ(reader.info().declared_frames, 3u);
  EXPECT_EQ(reader.info().header_damage.rfind("byte 56: the file header is damaged: its checksum is ", 0), 0u)
      << reader.info().header_damage;
  EXPECT_NE(reader.info().header_damage.find("; read through its copy at the end of the file"),
            std::string::npos);
  kzdtest::ExpectFrames(reader, frames_);
}

// What is wrong with the copy at the end is reported where it lies, and
// every frame still reads.
TEST_F(Damaged, TheHeaderCopyAtTheEndIsChecked) {
  const std::size_t trailer_at = closed_.size() - 64;
  const auto sealed_trailer = [&](const std::function<void(format::FileHeader&)>& change) {
    Bytes bytes = closed_;
    format::FileHeaderBytes copy;
    std::copy_n(bytes.begin() + std::ptrdiff_t(trailer_at), copy.size(), copy.begin());
    format::FileHeader header;
    format::Decode(copy, header, format::HeaderCopy::kTrailer);
    change(header);
    copy = format::Encode(header, format::HeaderCopy::kTrailer);
    std::copy(copy.begin(), copy.end(), bytes.begin() + std::ptrdiff_t(trailer_at));
    return bytes;
  };
  Bytes flipped = closed_;
  flipped[trailer_at + format::kFileWidthAt] ^= 1;
  const struct {
    const char* what;
    Bytes bytes;
    std::string damage;  // the start of header_damage
  } cases[] = {
      {"flipped", flipped,
       "byte " + std::to_string(trailer_at + 56) +
           ": the header's copy at the end of the file: it is damaged: "},
      {"another count", sealed_trailer([](format::FileHeader& h) { h.frame_count = 2; }),
       "byte " + std::to_string(trailer_at) +
           ": the header's copy at the end of the file does not match the header"},
      {"not closed", sealed_trailer([](format::FileHeader& h) {
         h.flags &= ~format::kFlagClosed;
         h.frame_count = 0;
       }),
       "byte " + std::to_string(trailer_at + 16) + ": the header's copy at the end of the file: it says"},
      {"cut off", Bytes(closed_.begin(), closed_.end() - 1),
       "byte " + std::to_string(closed_.size() - 1) +
           ": the file is cut short: the copy of the header that ends it is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store(path_, c.bytes);
    kzd::Reader reader(path_);
    EXPECT_EQ(reader.info().header_damage.rfind(c.damage, 0), 0u) << reader.info().header_damage;
    kzdtest::ExpectFrames(reader, frames_);
    // Whole frames do not make a whole file.
    EXPECT_EQ(reader.FileDamage(), path_ + ": " + reader.info().header_damage);
    EXPECT_EQ(ReadError(c.bytes), reader.FileDamage());
  }
}

// Version 1 ended with the last record: such files read as they always did.
TEST_F(Damaged, VersionOneFilesHaveNoCopyOfTheHeader) {
  const Bytes old_file = kzdtest::WithHeader(Bytes(closed_.begin(), closed_.end() - 64),
                                             [](format::FileHeader& h) { h.version = 1; });
  Store(path_, old_file);
  kzd::Reader reader(path_);
  EXPECT_EQ(reader.info().version, 1u);
  EXPECT_EQ(reader.info().header_damage, "");
  kzdtest::ExpectFrames(reader, frames_);

  Bytes damaged = old_file;
  damaged[format::kFileWidthAt] ^= 0x40;
  EXPECT_EQ(ReadError(damaged).rfind(path_ + ": byte 56: the file header is damaged", 0), 0u);
}

// Damage a checksum cannot see: headers that hash right but say wrong things.
struct Crafted {
  const char* what;
  std::function<void(format::FileHeader&)> change;
  const char* error;  // a part of the message
};

class CraftedHeader : public Damaged, public ::testing::WithParamInterface<Crafted> {};

// A version-3 header that stores `timing`.
std::function<void(format::FileHeader&)> TimedAs(const KZDPictureTiming& timing) {
  return [timing](format::FileHeader& h) {
    h.version = 3;
    h.timing = timing;
  };
}

TEST_P(CraftedHeader, IsRefused) {
  const std::string error = ReadError(kzdtest::WithHeader(closed_, GetParam().change));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Reader, CraftedHeader,
    ::testing::Values(
        Crafted{"Version", [](format::FileHeader& h) { h.version = 4; },
                "byte 8: unsupported version 4 (this reader reads versions 1 to 3)"},
        Crafted{"VersionZero", [](format::FileHeader& h) { h.version = 0; }, "byte 8: unsupported version 0"},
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
                "byte 64: frame 0: the record's plane sizes 6 and 3 do not match the header's 12 and 6"},
        Crafted{"SmallerFrame", [](format::FileHeader& h) { h.width = 1; },
                "byte 266: 36 bytes follow the last of the 3 frames its header declares"},
        Crafted{"HugeFrameCount", [](format::FileHeader& h) { h.frame_count = ~std::uint64_t{0}; },
                "byte 238: frame 3: no record starts here"},
        Crafted{"FewerFrames", [](format::FileHeader& h) { h.frame_count = 2; },
                "byte 244: 58 bytes follow the last of the 2 frames its header declares"},
        Crafted{"CountInUnclosedFile", [](format::FileHeader& h) { h.flags &= ~format::kFlagClosed; },
                "byte 32: a frame count of 3 in a file that was not closed"},
        Crafted{"AlphaDropped", [](format::FileHeader& h) { h.flags &= ~format::kFlagAlpha; },
                "byte 284: 18 bytes follow the last of the 3 frames its header declares"},
        // Timing is read from version 3 on, and must say something there.
        Crafted{"TimingInVersion1",
                [](format::FileHeader& h) {
                  h.version = 1;
                  h.timing.field_order = KZD_FIELD_ORDER_TOP_FIRST;
                },
                "byte 28: reserved header bytes are not zero"},
        Crafted{"TimingInVersion2", [](format::FileHeader& h) { h.timing.sar_den = 11; },
                "byte 52: reserved header bytes are not zero"},
        Crafted{"RateWithoutDenominator", TimedAs({25, 0, 0, 0, 0}),
                "byte 44: the frame rate 25/0 has a zero denominator"},
        Crafted{"RateWithoutNumerator", TimedAs({0, 1, 0, 0, 0}),
                "byte 40: the frame rate 0/1 has a zero numerator"},
        Crafted{"AspectWithoutDenominator", TimedAs({0, 0, 10, 0, 0}),
                "byte 52: the pixel aspect ratio 10/0 has a zero denominator"},
        Crafted{"UnknownFieldOrder", TimedAs({0, 0, 0, 0, 4}), "byte 28: the field order 4 is unknown"},
        // The trailer is still the version-2 header without the timing.
        Crafted{"TimingOnlyInTheHeader", TimedAs({25, 1, 1, 1, KZD_FIELD_ORDER_PROGRESSIVE}),
                "byte 238: the header's copy at the end of the file does not match the header"}),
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
  EXPECT_EQ(ReadError(swapped), path_ + ": byte 64: frame 0: the record says it is frame 1");
}

// Bytes after the end of a closed file that is whole before them keep its
// frames, and are named; a file without the copy of the header, which would
// say where the file ends, is refused as before.
TEST_F(Damaged, BytesAfterTheEndOfAClosedFileKeepItsFrames) {
  const struct {
    const char* what;
    Bytes after;
    const char* damage;
  } cases[] = {
      {"one byte", Bytes(1, 0), "byte 302: 1 byte follows the end of the file"},
      {"a copy's padding", Bytes(4096 - closed_.size() % 4096, 0),
       "byte 302: 3794 bytes follow the end of the file"},
      {"another copy of the last frame", Bytes(closed_.end() - 64 - kRecordSize, closed_.end() - 64),
       "byte 302: 58 bytes follow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes longer = closed_;
    longer.insert(longer.end(), c.after.begin(), c.after.end());
    Store(path_, longer);
    kzd::Reader reader(path_);
    kzdtest::ExpectFrames(reader, frames_);
    EXPECT_EQ(reader.dropped_bytes(), c.after.size());
    EXPECT_EQ(reader.bytes_after_end(), c.after.size());
    EXPECT_EQ(reader.missing_frames(), 0U);
    EXPECT_NE(reader.FileDamage().find(path_ + ": " + c.damage), std::string::npos) << reader.FileDamage();
    EXPECT_EQ(ReadError(longer), reader.FileDamage());
  }
  Bytes version1 = kzdtest::WithHeader(closed_, [](format::FileHeader& h) { h.version = 1; });
  version1.resize(version1.size() - 64 + 1);  // its one header, and a byte where the copy would be
  EXPECT_EQ(ReadError(version1),
            path_ + ": byte 238: 1 bytes follow the last of the 3 frames its header declares");
}

TEST_F(Damaged, NotAKzdFile) {
  Bytes text(100, 'x');
  EXPECT_EQ(ReadError(text), path_ + ": byte 0: not a KZD file: the magic bytes are wrong");
  EXPECT_EQ(ReadError({}),
            path_ + ": byte 0: the file is 0 bytes long, too short for the 64-byte KZD header");
}

// A file of a header and one record header, made as long as `size` says
// without writing the rest: a sparse file, a few KiB on disk.
void StoreSparse(const std::string& path, const format::FileHeader& header,
                 const format::RecordHeader& record, std::uint64_t size) {
  Bytes bytes(64 + 40);
  const format::FileHeaderBytes file_bytes = format::Encode(header);
  const format::RecordHeaderBytes record_bytes = format::Encode(record);
  std::copy(file_bytes.begin(), file_bytes.end(), bytes.begin());
  std::copy(record_bytes.begin(), record_bytes.end(), bytes.begin() + 64);
  Store(path, bytes);
  std::filesystem::resize_file(path, size);
}

// The largest frame a header can claim, 2 x 1073741822 with alpha, is 6 GiB
// a record; a sparse file makes its bytes "there" at no cost. Checking and
// reading it stay within an address space of 1 GiB: the payload is hashed in
// pieces, and planes this large are allocated only once they verify.
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
TEST(Reader, AHugeClaimIsCheckedInBoundedMemory) {
  kzdtest::TempDir dir;
  const std::string path = dir.File("sparse.kzd");
  format::FileHeader header;
  header.flags = format::kFlagFields | format::kFlagAlpha;
  header.width = 2;
  header.height = 1073741822;
  format::RecordHeader record = format::RecordSizes(header.width, header.height, true);
  const std::uint64_t record_size = 40 + format::PayloadSize(record);
  record.payload_hash = 1;  // the zeros hash to something else
  StoreSparse(path, header, record, 64 + record_size);

  const std::string said = kzdtest::InChild([&](int out) {
    const rlimit limit{std::uint64_t{1} << 30, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
      kzdtest::Say(out, "setrlimit failed");
      return;
    }
    try {
      kzd::Reader reader(path);
      kzdtest::Say(out, std::to_string(reader.frames().size()) + " frame");
      for (const bool read : {false, true}) {
        try {
          kzd::Planes planes;
          read ? reader.ReadFrame(0, planes) : reader.VerifyFrame(0);
          kzdtest::Say(out, "verified");
        } catch (const kzd::Error& e) {
          const std::string what = e.what();
          kzdtest::Say(out, what.substr(what.find("frame 0: the planes are damaged")).substr(0, 31));
        }
      }
    } catch (const std::exception& e) {
      kzdtest::Say(out, e.what());
    }
  });
  EXPECT_EQ(said, "1 frame\nframe 0: the planes are damaged\nframe 0: the planes are damaged\n");
}
#endif

// Damaged records cost a sparse file nothing on disk, so the index takes in
// no more than a bounded run of them: a header claiming small frames over a
// file of a gigabyte of holes gives an empty index at once, not a billion
// damaged entries.
TEST(Reader, ALongRunOfDamagedRecordsEndsTheIndex) {
  kzdtest::TempDir dir;
  const std::string path = dir.File("holes.kzd");
  format::FileHeader header;
  header.flags = format::kFlagFields | format::kFlagClosed;
  header.width = 1;
  header.height = 2;
  header.frame_count = ~std::uint64_t{0};
  format::RecordHeader record = format::RecordSizes(1, 2, false);
  record.payload_hash = format::PayloadHash(record, "\0\0", "\0\0", nullptr, nullptr);
  const std::uint64_t size = 64 + (std::uint64_t{1} << 30);
  StoreSparse(path, header, record, size);

  kzd::Reader reader(path);
  ASSERT_EQ(reader.frames().size(), 1u);
  reader.VerifyFrame(0);
  EXPECT_EQ(reader.dropped_bytes(), size - 64 - 44);
  EXPECT_EQ(reader.info().declared_frames, ~std::uint64_t{0});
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

#if !defined(_WIN32)
// Another process replaces the file over and over, as `kzd write -y` does:
// it empties it, writes the new header, then the frames, and closes it.
// Every reading meanwhile sees a closed file or one being written, each
// whole, or is told the file changed under it; never damage or a file too
// short.
TEST(Reader, AFileBeingReplacedReadsAsBeingWrittenNeverAsDamaged) {
  kzdtest::TempDir dir;
  const std::string path = dir.File("replaced.kzd");
  std::mt19937 rng(41);
  std::vector<Frame> frames = kzdtest::RandomFrames(4, 64, 48, true, rng);
  kzdtest::WriteFrames(path, 64, 48, true, frames);
  ASSERT_TRUE(kzdtest::Close(path)) << KZDLastError();

  const pid_t writer = ::fork();
  if (writer == 0) {
    for (;;) {
      kzdtest::WriteFrames(path, 64, 48, true, frames);
      kzdtest::Close(path);
    }
  }
  ASSERT_GT(writer, 0);
  int being_written = 0;
  int closed = 0;
  int changed = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end && !HasFailure()) {
    try {
      kzd::Reader reader(path);
      reader.Verify();
      ++(reader.info().being_written ? being_written : closed);
      EXPECT_TRUE(reader.info().being_written || reader.frames().size() == frames.size());
    } catch (const kzd::FileChanged&) {
      ++changed;
    } catch (const kzd::Error& e) {
      ADD_FAILURE() << e.what();
    }
  }
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  std::cout << being_written << " readings of the file being written, " << closed << " of it closed, "
            << changed << " of it changing\n";
  EXPECT_GT(being_written, 0) << "the writer was never caught at work";
}

// A name that leads to a KZD file and to a named pipe by turns, swapped as
// fast as can be: no open waits for a writer of the pipe. An open still
// under way long after it began is let go by opening the pipe for writing,
// which only works while some reading waits there.
TEST(Reader, AnOpenNeverWaitsForAPipeSwappedInUnderTheName) {
  kzdtest::TempDir dir;
  const std::string source = dir.File("source.kzd");
  std::mt19937 rng(12);
  std::vector<Frame> frames = kzdtest::RandomFrames(1, kWidth, kHeight, true, rng);
  kzdtest::WriteFrames(source, kWidth, kHeight, true, frames);
  ASSERT_TRUE(kzdtest::Close(source));
  const std::string pipe = dir.File("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string path = dir.File("swapped.kzd");
  const std::string next = dir.File("next");

  std::atomic<bool> swapping{true};
  std::thread swapper([&] {
    while (swapping) {
      for (const std::string& target : {source, pipe}) {
        if (::link(target.c_str(), next.c_str()) == 0) {
          ::rename(next.c_str(), path.c_str());
        }
      }
    }
  });
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> open_began{0};  // 0 between opens
  std::atomic<bool> opening{true};
  int opened = 0, refused = 0;
  // 400 opens at least, and until both kinds have been met, which a
  // machine busy elsewhere may leave the swapper no time for at first.
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  std::thread opener([&] {
    for (int i = 0; (i < 400 || opened == 0 || refused == 0) && Clock::now() < give_up; ++i) {
      open_began = Clock::now().time_since_epoch().count();
      try {
        kzd::Reader reader(path);
        ++opened;
      } catch (const kzd::Error&) {
        ++refused;
      }
      open_began = 0;
    }
    opening = false;
  });
  int waited = 0;
  while (opening) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Clock::rep began = open_began;
    if (began != 0 && Clock::now().time_since_epoch().count() - began >
                          Clock::duration(std::chrono::milliseconds(200)).count()) {
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ++waited;
        ::close(fd);
      }
    }
  }
  opener.join();
  swapping = false;
  swapper.join();
  EXPECT_EQ(waited, 0) << "of " << opened + refused << " opens";
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
}

// Locks other programs take on a file are not the writer's: a file never
// closed whose last record is damaged, locked by one of them, reads as a
// file nobody is writing, its damaged frame kept as a frame lost.
TEST_F(Damaged, OnlyTheWritersLockMeansBeingWritten) {
  const struct {
    const char* name;
    int command;  // of fcntl
    short type;
    int access;
  } cases[] = {
      {"an open-file-description read lock", F_OFD_SETLK, F_RDLCK, O_RDONLY},
      {"a POSIX read lock", F_SETLK, F_RDLCK, O_RDONLY},
      {"a POSIX write lock, as lockf takes", F_SETLK, F_WRLCK, O_RDWR},
  };
  Bytes bytes = open_;
  bytes.at(64 + 2 * kRecordSize) ^= 1;  // frame 2's record magic
  Store(path_, bytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Held by another process, as another program would hold it, until the
    // pipe is closed.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      const int fd = ::open(path_.c_str(), c.access);
      struct flock range {};
      range.l_type = c.type;
      range.l_whence = SEEK_SET;
      const char locked = fd >= 0 && ::fcntl(fd, c.command, &range) == 0 ? 'y' : 'n';
      ssize_t ignored = ::write(ready[1], &locked, 1);
      char end;
      ignored = ::read(done[0], &end, 1);
      static_cast<void>(ignored);
      ::_exit(0);
    }
    ASSERT_GT(holder, 0);
    ::close(ready[1]);
    ::close(done[0]);
    char locked = 'n';
    EXPECT_EQ(::read(ready[0], &locked, 1), 1);
    EXPECT_EQ(locked, 'y');
    {
      kzd::Reader reader(path_);
      EXPECT_FALSE(reader.info().being_written);
      EXPECT_EQ(reader.frames().size(), 3U);
      if (reader.frames().size() == 3) {
        EXPECT_EQ(reader.frames()[2].damage, "no record starts here (the record magic is wrong)");
      }
      EXPECT_EQ(reader.dropped_bytes(), 0U);
    }
    ::close(ready[0]);
    ::close(done[1]);
    ::waitpid(holder, nullptr, 0);
  }
}

// A file whose writer holds its lock but leaves it alone reads as it stands:
// an error that every reading would give again is that error, not a file
// changing under the reading.
TEST(Reader, AStableErrorInAFileBeingWrittenIsReportedAsItIs) {
  const struct {
    const char* name;
    std::function<Bytes(Bytes)> damage;
    const char* message;
  } cases[] = {
      {"an unsupported version",
       [](Bytes file) { return kzdtest::WithHeader(file, [](format::FileHeader& h) { h.version = 99; }); },
       "unsupported version 99"},
      {"unknown flags",
       [](Bytes file) { return kzdtest::WithHeader(file, [](format::FileHeader& h) { h.flags |= 0x100; }); },
       "unknown flags 0x100"},
      {"damaged planes",
       [](Bytes file) {
         file.at(64 + kRecordSize + 40 + 1) ^= 1;  // in frame 1's planes
         return file;
       },
       "frame 1: the planes are damaged"},
  };
  for (const auto& c : cases) {
    kzdtest::TempDir dir;
    const std::string path = dir.File("held.kzd");
    std::mt19937 rng(3);
    std::vector<Frame> frames = kzdtest::RandomFrames(2, kWidth, kHeight, true, rng);
    kzdtest::WriteFrames(path, kWidth, kHeight, true, frames);  // not closed: the writer holds the lock
    Store(path, c.damage(Load(path)));
    try {
      kzd::Reader reader(path);
      EXPECT_TRUE(reader.info().being_written) << c.name;
      kzd::Planes planes;
      for (std::size_t i = 0; i < reader.frames().size(); ++i) {
        reader.ReadFrame(i, planes);
      }
      ADD_FAILURE() << c.name << ": read without an error";
    } catch (const kzd::FileChanged& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    } catch (const kzd::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
    kzdtest::Close(path);
  }
}
#endif

}  // namespace
