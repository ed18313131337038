// KZDVerifyFile: kzd::Reader behind a C interface that never throws.
#include "kzd_verify.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "kzd_reader.h"

namespace {

int Refuse(const char* what, char* reason, std::size_t reason_size) {
  if (reason != nullptr && reason_size > 0) {
    const std::size_t length = std::min(std::strlen(what), reason_size - 1);
    std::memcpy(reason, what, length);
    reason[length] = '\0';
  }
  return 0;
}

}  // namespace

int KZDVerifyFile(const char* path, KZDFileSummary* summary, char* reason, size_t reason_size) {
  if (path == nullptr) {
    return Refuse("KZDVerifyFile: the path is null", reason, reason_size);
  }
  try {
    kzd::Reader reader(path);
    reader.Verify();
    if (summary != nullptr) {
      const kzd::FileInfo& info = reader.info();
      *summary = KZDFileSummary{info.width, info.height, info.alpha ? 1 : 0, info.closed ? 1 : 0,
                                reader.frames().size()};
    }
    return 1;
  } catch (const std::exception& e) {
    return Refuse(e.what(), reason, reason_size);
  } catch (...) {
    return Refuse("KZDVerifyFile: the file cannot be read", reason, reason_size);
  }
}
