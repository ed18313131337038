#include "kzd_format.h"

#include <xxhash.h>
#if (defined(__x86_64__) || defined(__i386__)) && !defined(XXH_INLINE_ALL)
// The shared library's XXH3 functions are built for the oldest x86 processors;
// its dispatching ones use AVX2 or AVX-512 where the processor has them,
// several times faster on every record. The hashes are the same either way.
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <new>
#include <string>

namespace kzd::format {
namespace {

template <typename T>
void Put(std::uint8_t* at, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

template <typename T>
T Get(const std::uint8_t* at) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value |= static_cast<T>(T{at[i]} << (8 * i));
  }
  return value;
}

bool AllZero(const std::uint8_t* begin, std::size_t size) {
  return std::all_of(begin, begin + size, [](std::uint8_t b) { return b == 0; });
}

// The checksum covers every byte in front of it.
template <std::size_t N>
std::uint64_t Checksum(const std::array<std::uint8_t, N>& bytes) {
  return XXH3_64bits(bytes.data(), N - sizeof(std::uint64_t));
}

template <std::size_t N, std::size_t M>
DecodeCheck Check(const std::array<std::uint8_t, N>& bytes, const std::array<std::uint8_t, M>& magic,
                  bool reserved_zero) {
  DecodeCheck check;
  check.magic_ok = std::equal(magic.begin(), magic.end(), bytes.begin());
  check.reserved_zero = reserved_zero;
  check.stored_checksum = Get<std::uint64_t>(bytes.data() + N - sizeof(std::uint64_t));
  check.computed_checksum = Checksum(bytes);
  check.checksum_ok = check.stored_checksum == check.computed_checksum;
  return check;
}

const std::array<std::uint8_t, 8>& Magic(HeaderCopy copy) {
  return copy == HeaderCopy::kTrailer ? kTrailerMagic : kFileMagic;
}

XXH3_state_t* State(void* state) { return static_cast<XXH3_state_t*>(state); }

}  // namespace

FileHeaderBytes Encode(const FileHeader& header, HeaderCopy copy) {
  FileHeaderBytes bytes{};
  std::copy(Magic(copy).begin(), Magic(copy).end(), bytes.begin());
  Put(&bytes[kFileVersionAt], header.version);
  Put(&bytes[kFileHeaderSizeAt], header.header_size);
  Put(&bytes[kFileFlagsAt], header.flags);
  Put(&bytes[kFileWidthAt], header.width);
  Put(&bytes[kFileHeightAt], header.height);
  Put(&bytes[kFileFrameCountAt], header.frame_count);
  Put(&bytes[kFileFieldOrderAt], header.timing.field_order);
  Put(&bytes[kFileRateNumAt], header.timing.rate_num);
  Put(&bytes[kFileRateDenAt], header.timing.rate_den);
  Put(&bytes[kFileSarNumAt], header.timing.sar_num);
  Put(&bytes[kFileSarDenAt], header.timing.sar_den);
  Put(&bytes[kFileChecksumAt], Checksum(bytes));
  return bytes;
}

DecodeCheck Decode(const FileHeaderBytes& bytes, FileHeader& header, HeaderCopy copy) {
  header.version = Get<std::uint32_t>(&bytes[kFileVersionAt]);
  header.header_size = Get<std::uint32_t>(&bytes[kFileHeaderSizeAt]);
  header.flags = Get<std::uint32_t>(&bytes[kFileFlagsAt]);
  header.width = Get<std::uint32_t>(&bytes[kFileWidthAt]);
  header.height = Get<std::uint32_t>(&bytes[kFileHeightAt]);
  header.frame_count = Get<std::uint64_t>(&bytes[kFileFrameCountAt]);
  header.timing.field_order = Get<std::uint32_t>(&bytes[kFileFieldOrderAt]);
  header.timing.rate_num = Get<std::uint32_t>(&bytes[kFileRateNumAt]);
  header.timing.rate_den = Get<std::uint32_t>(&bytes[kFileRateDenAt]);
  header.timing.sar_num = Get<std::uint32_t>(&bytes[kFileSarNumAt]);
  header.timing.sar_den = Get<std::uint32_t>(&bytes[kFileSarDenAt]);
  const bool reserved_zero = AllZero(&bytes[kFileReserved1At], kFileFrameCountAt - kFileReserved1At) &&
                             AllZero(&bytes[kFileReserved2At], kFileChecksumAt - kFileReserved2At);
  return Check(bytes, Magic(copy), reserved_zero);
}

TimingFault CheckTiming(const KZDPictureTiming& timing) {
  struct Ratio {
    const char* name;
    std::uint32_t num, den;
    std::size_t num_at, den_at;
  };
  const Ratio ratios[] = {
      {"the frame rate", timing.rate_num, timing.rate_den, kFileRateNumAt, kFileRateDenAt},
      {"the pixel aspect ratio", timing.sar_num, timing.sar_den, kFileSarNumAt, kFileSarDenAt}};
  for (const Ratio& ratio : ratios) {
    if ((ratio.num == 0) != (ratio.den == 0)) {
      const bool den_zero = ratio.den == 0;
      return {den_zero ? ratio.den_at : ratio.num_at,
              std::string(ratio.name) + " " + std::to_string(ratio.num) + "/" + std::to_string(ratio.den) +
                  " has a zero " + (den_zero ? "denominator" : "numerator")};
    }
  }
  if (timing.field_order > KZD_FIELD_ORDER_PROGRESSIVE) {
    return {kFileFieldOrderAt, "the field order " + std::to_string(timing.field_order) +
                                   " is unknown (0 to " + std::to_string(KZD_FIELD_ORDER_PROGRESSIVE) + ")"};
  }
  return {};
}

RecordHeaderBytes Encode(const RecordHeader& header) {
  RecordHeaderBytes bytes{};
  std::copy(kRecordMagic.begin(), kRecordMagic.end(), bytes.begin());
  Put(&bytes[kRecordTagAt], header.tag);
  Put(&bytes[kRecordIndexAt], header.frame_index);
  Put(&bytes[kRecordVideoSizeAt], header.video_plane_size);
  Put(&bytes[kRecordAlphaSizeAt], header.alpha_plane_size);
  Put(&bytes[kRecordPayloadHashAt], header.payload_hash);
  Put(&bytes[kRecordChecksumAt], Checksum(bytes));
  return bytes;
}

DecodeCheck Decode(const RecordHeaderBytes& bytes, RecordHeader& header) {
  header.tag = Get<std::uint32_t>(&bytes[kRecordTagAt]);
  header.frame_index = Get<std::uint64_t>(&bytes[kRecordIndexAt]);
  header.video_plane_size = Get<std::uint32_t>(&bytes[kRecordVideoSizeAt]);
  header.alpha_plane_size = Get<std::uint32_t>(&bytes[kRecordAlphaSizeAt]);
  header.payload_hash = Get<std::uint64_t>(&bytes[kRecordPayloadHashAt]);
  return Check(bytes, kRecordMagic, true);
}

PayloadHasher::PayloadHasher() : state_(XXH3_createState()) {
  if (state_ == nullptr) {
    throw std::bad_alloc();
  }
  XXH3_64bits_reset(State(state_));
}

PayloadHasher::~PayloadHasher() { XXH3_freeState(State(state_)); }

void PayloadHasher::Update(const void* data, std::size_t size) {
  XXH3_64bits_update(State(state_), data, size);
}

std::uint64_t PayloadHasher::Digest() const { return XXH3_64bits_digest(State(state_)); }

std::uint64_t PayloadHash(const RecordHeader& header, const void* even_video, const void* odd_video,
                          const void* even_alpha, const void* odd_alpha) {
  PayloadHasher hasher;
  hasher.Update(even_video, header.video_plane_size);
  hasher.Update(odd_video, header.video_plane_size);
  if (header.alpha_plane_size != 0) {
    hasher.Update(even_alpha, header.alpha_plane_size);
    hasher.Update(odd_alpha, header.alpha_plane_size);
  }
  return hasher.Digest();
}

}  // namespace kzd::format
