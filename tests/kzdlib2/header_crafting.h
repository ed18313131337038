// Files whose header hashes right but says something else, as a writer with
// a fault could leave them: for tests of how readers judge the fields.
#ifndef WIRLO_TESTS_HEADER_CRAFTING_H
#define WIRLO_TESTS_HEADER_CRAFTING_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "kzd_format.h"

namespace kzdtest {

// `file` with its header changed by `change` and sealed again with a valid
// checksum. The file must hold at least a whole header.
inline std::vector<std::uint8_t> WithHeader(std::vector<std::uint8_t> file,
                                            const std::function<void(kzd::format::FileHeader&)>& change) {
  kzd::format::FileHeaderBytes bytes;
  std::copy_n(file.begin(), bytes.size(), bytes.begin());
  kzd::format::FileHeader header;
  kzd::format::Decode(bytes, header);
  change(header);
  bytes = kzd::format::Encode(header);
  std::copy(bytes.begin(), bytes.end(), file.begin());
  return file;
}

}  // namespace kzdtest

#endif  // WIRLO_TESTS_HEADER_CRAFTING_H
