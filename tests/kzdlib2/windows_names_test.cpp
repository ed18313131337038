// How the Windows writer reads a file name: as text in the process's ANSI
// code page, of any length the system allows. Each file must hold the bytes
// of the same frames written under a short plain name, and be found through
// the wide functions by the name it should have.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "kzd_last_error.h"
#include "kzd_test_support.h"

namespace {

using kzdtest::TempDir;

// The file's bytes, read through the prefix that takes any length.
std::vector<std::uint8_t> BytesOf(const std::wstring& absolute) {
  std::ifstream in(std::filesystem::path(L"\\\\?\\" + absolute), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::wstring Widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The name spelled in the process's code page; empty when it cannot be.
std::string InCodePage(const std::wstring& name) {
  BOOL lost = FALSE;
  const bool utf8 = ::GetACP() == CP_UTF8;  // which takes neither flag nor question
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int size =
      ::WideCharToMultiByte(CP_ACP, flags, name.c_str(), -1, nullptr, 0, nullptr, utf8 ? nullptr : &lost);
  std::string spelled(std::size_t(size > 0 ? size : 1), '\0');
  ::WideCharToMultiByte(CP_ACP, flags, name.c_str(), -1, spelled.data(), size, nullptr,
                        utf8 ? nullptr : &lost);
  spelled.pop_back();
  return size > 0 && !lost ? spelled : std::string();
}

class WindowsNames : public ::testing::Test {
 protected:
  // Writes the frames under `name`, asserting that every call works.
  void Write(const std::string& name) {
    ASSERT_TRUE(kzdtest::Build(name, 6, 4, true)) << KZDLastError();
    for (kzdtest::Frame& frame : frames_) {
      ASSERT_TRUE(kzdtest::WriteFrame(name, frame)) << KZDLastError();
    }
    ASSERT_TRUE(kzdtest::Close(name)) << KZDLastError();
  }

  // The bytes the frames give under a short plain name.
  std::vector<std::uint8_t> Reference() {
    const std::string plain = dir_.File("plain.kzd");
    Write(plain);
    return wirlo_test::Load(plain);
  }

  TempDir dir_;
  std::mt19937 rng_{7};
  std::vector<kzdtest::Frame> frames_ = kzdtest::RandomFrames(2, 6, 4, true, rng_);
};

TEST_F(WindowsNames, ACodePageNameIsTheFileOfThatName) {
  const std::vector<std::uint8_t> reference = Reference();
  ASSERT_FALSE(reference.empty());
  // Latin, Cyrillic and Japanese: one of them is in most code pages, all
  // three in UTF-8.
  const std::wstring kNames[] = {L"caf\u00e9 \u00c5ngstr\u00f6m.kzd", L"\u043a\u0430\u0434\u0440.kzd",
                                 L"\u30d5\u30ec\u30fc\u30e0.kzd"};
  int written = 0;
  for (const std::wstring& name : kNames) {
    const std::string spelled = InCodePage(name);
    if (spelled.empty()) {
      continue;
    }
    SCOPED_TRACE(spelled);
    Write(dir_.File("") + spelled);
    EXPECT_EQ(BytesOf(Widened(dir_.File("")) + name), reference);
    ++written;
  }
  if (written == 0) {
    GTEST_SKIP() << "code page " << ::GetACP() << " spells none of the names";
  }
}

TEST_F(WindowsNames, BytesThatAreNotTextInTheCodePageAreRefused) {
  std::string invalid;
  for (int byte = 0x80; byte <= 0xFF && invalid.empty(); ++byte) {
    const char text[] = {static_cast<char>(byte), 'x'};
    if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, 2, nullptr, 0) == 0) {
      invalid.assign(text, 2);
    }
  }
  if (invalid.empty()) {
    GTEST_SKIP() << "every byte is text in code page " << ::GetACP();
  }
  std::string name = dir_.File("") + invalid + ".kzd";
  EXPECT_FALSE(BuildKZDFile(name.data(), 6, 4, true, true, false));
  EXPECT_NE(std::string(KZDLastError()).find("not text in the process's code page"), std::string::npos)
      << KZDLastError();
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(Widened(dir_.File("")))));
}

// A file whose path is longer than MAX_PATH (260), in folders whose own
// names are well within the limit, spelled in several ways.
struct LongName {
  const char* what;
  // How many of the three folders deep the current folder is, below the
  // temporary folder.
  int current_depth;
  // From the temporary folder (ending in a separator) and the three folders.
  std::string (*spell)(const std::string& dir, const std::string& folders);
};

const std::string kFolder(90, 'f');
const std::string kFolders = kFolder + "1\\" + kFolder + "2\\" + kFolder + "3\\";

const LongName kLongNames[] = {
    {"absolute", 0,
     [](const std::string& dir, const std::string& folders) { return dir + folders + "frames.kzd"; }},
    {"absolute_with_forward_slashes", 0,
     [](const std::string& dir, const std::string& folders) {
       std::string name = dir + folders + "frames.kzd";
       std::replace(name.begin(), name.end(), '\\', '/');
       return name;
     }},
    {"with_dot_segments", 0,
     [](const std::string& dir, const std::string& folders) {
       return dir + kFolder + "1\\.\\..\\" + folders + "frames.kzd";
     }},
    {"relative_to_the_current_folder", 0,
     [](const std::string&, const std::string& folders) { return folders + "frames.kzd"; }},
    // Short itself, long only once the current folder is put in front.
    {"short_in_a_deep_current_folder", 2,
     [](const std::string&, const std::string&) { return kFolder + "3\\frames.kzd"; }},
};

// The three folders of kFolders in `dir`, and the file in the last, removed
// at the end through the prefix (the C++ library's removal may stop at
// MAX_PATH).
class LongFolders {
 public:
  explicit LongFolders(const std::wstring& dir) : paths_{dir} {
    for (int i = 1; i <= 3; ++i) {
      paths_.push_back(paths_.back() + Widened(kFolder) + std::to_wstring(i) + L"\\");
      created_ += ::CreateDirectoryW((L"\\\\?\\" + paths_.back()).c_str(), nullptr) ? 1 : 0;
    }
  }
  ~LongFolders() {
    ::DeleteFileW((L"\\\\?\\" + File()).c_str());
    for (int i = created_; i >= 1; --i) {
      ::RemoveDirectoryW((L"\\\\?\\" + paths_[std::size_t(i)]).c_str());
    }
  }
  LongFolders(const LongFolders&) = delete;
  LongFolders& operator=(const LongFolders&) = delete;

  bool Created() const { return created_ == 3; }
  std::wstring File() const { return paths_.back() + L"frames.kzd"; }
  // The temporary folder (0) or one of the three below it.
  const std::wstring& Depth(int depth) const { return paths_[std::size_t(depth)]; }

 private:
  std::vector<std::wstring> paths_;
  int created_ = 0;
};

// The current folder, set for the relative spellings and put back afterwards.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::wstring& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~CurrentFolder() { std::filesystem::current_path(previous_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

class LongNames : public WindowsNames, public ::testing::WithParamInterface<LongName> {};

TEST_P(LongNames, AreWrittenInFull) {
  const std::vector<std::uint8_t> reference = Reference();
  ASSERT_FALSE(reference.empty());
  const LongFolders folders(Widened(dir_.File("")));
  ASSERT_TRUE(folders.Created()) << ::GetLastError();
  ASSERT_GE(folders.File().size(), std::size_t{MAX_PATH});
  {
    const CurrentFolder current(folders.Depth(GetParam().current_depth));
    Write(GetParam().spell(dir_.File(""), kFolders));
  }
  EXPECT_EQ(BytesOf(folders.File()), reference);
}

INSTANTIATE_TEST_SUITE_P(Writer, LongNames, ::testing::ValuesIn(kLongNames),
                         [](const ::testing::TestParamInfo<LongName>& info) { return info.param.what; });

}  // namespace
