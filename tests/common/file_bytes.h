// Whole files as bytes, for tests that damage files on purpose.
#ifndef WIRLO_TESTS_FILE_BYTES_H
#define WIRLO_TESTS_FILE_BYTES_H

#include <cstdint>
#include <string>
#include <vector>

namespace wirlo_test {

// Empty when the file cannot be read.
std::vector<std::uint8_t> Load(const std::string& path);
// Creates or truncates the file.
void Store(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace wirlo_test

#endif  // WIRLO_TESTS_FILE_BYTES_H
