// The plug-in's DllMain, which is not exported and so is reached only
// through the loader: loading calls it for the process, every thread started
// while the plug-in is loaded calls it at its start and end, and unloading
// calls it for the process again. A load fails if it refuses the process.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>

#include "vt_entry.h"

namespace {

template <typename Fn>
Fn Entry(HMODULE plugin, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(plugin, name)));
}

TEST(DllMain, LetsTheLoaderAndThreadsThroughEveryTime) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("wirlo-dll-main-" + std::to_string(::GetCurrentProcessId()) + ".kzd");
  std::string name = file.string();
  // A second load after a full unload runs the process attach again.
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(testing::Message() << "load " << load);
    const HMODULE plugin = ::LoadLibraryExA(WIRLOKZD_PLUGIN, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(plugin, nullptr) << "LoadLibraryEx failed with error " << ::GetLastError();
    const auto open = Entry<VTOpenFn>(plugin, "VTOpen");
    const auto close = Entry<VTCloseFn>(plugin, "VTClose");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(close, nullptr);

    // The thread attaches and detaches while the plug-in is loaded, and
    // works through it in between.
    int opened = -1;
    int closed = -1;
    std::thread([&] {
      opened = open(name.data(), 4, 2, 32);
      closed = close(name.data());
    }).join();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);

    EXPECT_TRUE(::FreeLibrary(plugin));
    EXPECT_EQ(::GetModuleHandleA("WirloKZD.dll"), nullptr) << "the plug-in stayed loaded";
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace
