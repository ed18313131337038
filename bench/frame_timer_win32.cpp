// The frame path's speed on Windows, where Google Benchmark is not packaged
// for the cross compiler: a small timing host of its own. Every case writes
// fresh 1920x1080 frames (the next frame of a ring several times the
// last-level cache, as a host's newly rendered frames come from memory):
//  - VTWrite: the exported entry point of a copy of WirloKZD.dll, loaded as
//    a host loads it, beside a KZDLib2.dll that does nothing;
//  - FrameWriter/<variant>: the frame writer forced to each row variant this
//    CPU runs;
//  - Floor: every byte of the frame read once and every byte of the planes
//    written once, with the same five allocations;
// and FieldLine/<variant> converts one 1920-pixel host line in L1 over and
// over: the rows' arithmetic alone, in nanoseconds a line.
//
// One untimed pass of every case comes first; then the cases take turns,
// --repetitions times, --frames frames (or 20 frames' worth of lines) each,
// so that all of them see the same drift of a shared machine, and each
// prints the median of the repetitions, the fastest, and the page faults
// per step that the system reports (GetProcessMemoryInfo; "-" where it
// counts none, as under Wine).
//
// --keep-freed: the plug-in's and this program's allocators (malloc and
// free, _aligned_malloc and _aligned_free, which give the frame buffers)
// keep the large blocks they release and hand them out again, so that the
// plug-in's own work is timed without the system's fresh pages. The plug-in
// is not changed; its imports of the C runtime's functions are pointed
// elsewhere after it is loaded.
//
// Usage: wirlo_frame_timer PLUGIN_DLL [--keep-freed] [--repetitions N] [--frames N] [--filter TEXT]
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "copy_floor.h"
#include "frame_buffers.h"
#include "frame_writer.h"
#include "host_frames.h"
#include "kzd_writer.h"
#include "row_kernels.h"
#include "vt_entry.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::size_t kFrameBytes = 4 * std::size_t{kWidth} * kHeight;

char kFileName[] = "bench.kzd";

void Fail(const std::string& message) {
  std::fprintf(stderr, "wirlo_frame_timer: %s\n", message.c_str());
  std::exit(1);
}

// Large freed blocks kept for the next request of the same size. The plug-in
// obtains the same five sizes on every call, so a few slots hold them all.
namespace kept {

using MallocFn = void* (*)(std::size_t);
using FreeFn = void (*)(void*);
using AlignedMallocFn = void* (*)(std::size_t, std::size_t);
constexpr std::size_t kFrom = 64 * 1024;

struct Block {
  void* memory = nullptr;
  std::size_t size = 0;
  std::size_t alignment = 0;  // 0: malloc's
};
using Blocks = Block[16];
Blocks freed;
// The large aligned blocks handed out, whose sizes only this record gives.
Blocks lent;
MallocFn system_malloc = nullptr;
FreeFn system_free = nullptr;
AlignedMallocFn system_aligned_malloc = nullptr;
FreeFn system_aligned_free = nullptr;

// A kept block of this size and alignment, or null.
void* Take(std::size_t size, std::size_t alignment) {
  for (Block& block : freed) {
    if (block.memory != nullptr && block.size == size && block.alignment == alignment) {
      return std::exchange(block.memory, nullptr);
    }
  }
  return nullptr;
}

// False when every slot is taken.
bool Put(Blocks& slots, const Block& block) {
  for (Block& slot : slots) {
    if (slot.memory == nullptr) {
      slot = block;
      return true;
    }
  }
  return false;
}

void* Malloc(std::size_t size) {
  void* memory = size >= kFrom ? Take(size, 0) : nullptr;
  return memory != nullptr ? memory : system_malloc(size);
}

void Free(void* memory) {
  const std::size_t size = memory != nullptr ? _msize(memory) : 0;
  if (size < kFrom || !Put(freed, {memory, size, 0})) {
    system_free(memory);
  }
}

void* AlignedMalloc(std::size_t size, std::size_t alignment) {
  void* memory = size >= kFrom ? Take(size, alignment) : nullptr;
  if (memory == nullptr) {
    memory = system_aligned_malloc(size, alignment);
  }
  if (memory != nullptr && size >= kFrom) {
    Put(lent, {memory, size, alignment});  // one not recorded goes back to the system
  }
  return memory;
}

void AlignedFree(void* memory) {
  for (Block& block : lent) {
    if (memory != nullptr && block.memory == memory) {
      if (Put(freed, std::exchange(block, {}))) {
        return;
      }
      break;
    }
  }
  system_aligned_free(memory);
}

// Points `module`'s import of msvcrt.dll's `name` at `replacement`; false
// when the module does not import it.
bool Redirect(HMODULE module, const char* name, void* replacement) {
  auto* base = reinterpret_cast<std::uint8_t*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name != 0;
       ++dll) {
    if (_stricmp(reinterpret_cast<const char*>(base + dll->Name), "msvcrt.dll") != 0) {
      continue;
    }
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal) ||
          std::strcmp(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name,
                      name) != 0) {
        continue;
      }
      DWORD protection = 0;
      ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return true;
    }
  }
  return false;
}

// Points the module's imports of the C runtime's allocators here.
void KeepFreedBlocks(HMODULE module) {
  const HMODULE runtime = ::GetModuleHandleA("msvcrt.dll");
  const auto find = [runtime](const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(runtime, name));
  };
  system_malloc = reinterpret_cast<MallocFn>(find("malloc"));
  system_free = reinterpret_cast<FreeFn>(find("free"));
  system_aligned_malloc = reinterpret_cast<AlignedMallocFn>(find("_aligned_malloc"));
  system_aligned_free = reinterpret_cast<FreeFn>(find("_aligned_free"));
  if (!Redirect(module, "_aligned_malloc", reinterpret_cast<void*>(AlignedMalloc)) ||
      !Redirect(module, "_aligned_free", reinterpret_cast<void*>(AlignedFree))) {
    Fail("a module imports no _aligned_malloc and _aligned_free from msvcrt.dll");
  }
  // The plug-in's own buffers are aligned ones; malloc and free where the
  // module imports them.
  Redirect(module, "malloc", reinterpret_cast<void*>(Malloc));
  Redirect(module, "free", reinterpret_cast<void*>(Free));
}

}  // namespace kept

bool FloorFrame(const std::uint8_t* pixels) {
  constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;
  wirlo::FrameBuffers buffers;
  if (!buffers.Obtained(std::int64_t{kPixels}, kWidth)) {
    return false;
  }
  volatile std::uint8_t kept = wirlo_bench::CopyFloor(buffers, pixels, kPixels);
  static_cast<void>(kept);
  return WriteKZDFile(kFileName, 0, buffers.odd_video, buffers.even_video, buffers.even_alpha,
                      buffers.odd_alpha, nullptr, false);
}

double Seconds() {
  static const double frequency = [] {
    LARGE_INTEGER ticks;
    ::QueryPerformanceFrequency(&ticks);
    return double(ticks.QuadPart);
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return double(now.QuadPart) / frequency;
}

std::uint64_t PageFaults() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  return ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters) ? counters.PageFaultCount
                                                                                   : 0;
}

struct Case {
  std::string name;
  std::string unit;  // of one step
  std::size_t steps;
  std::function<bool()> step;
  std::vector<double> times{};
  std::uint64_t faults = 0;
  std::size_t timed_steps = 0;
};

void Time(Case& timed) {
  const std::uint64_t faults_before = PageFaults();
  const double start = Seconds();
  for (std::size_t i = 0; i < timed.steps; ++i) {
    if (!timed.step()) {
      Fail(timed.name + ": the frame was not written");
    }
  }
  timed.times.push_back((Seconds() - start) / double(timed.steps));
  timed.faults += PageFaults() - faults_before;
  timed.timed_steps += timed.steps;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Fail("usage: wirlo_frame_timer PLUGIN_DLL [--keep-freed] [--repetitions N] [--frames N] [--filter TEXT]");
  }
  bool keep_freed = false;
  int repetitions = 9;
  std::size_t frames = 2 * wirlo_bench::FreshFrameCount(kFrameBytes);
  std::string filter;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--keep-freed") {
      keep_freed = true;
    } else if (option == "--repetitions" && i + 1 < argc) {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (option == "--frames" && i + 1 < argc) {
      frames = std::size_t(std::max(1, std::atoi(argv[++i])));
    } else if (option == "--filter" && i + 1 < argc) {
      filter = argv[++i];
    } else {
      Fail("unknown option " + option);
    }
  }

  // With its full path, the plug-in finds the no-op KZDLib2.dll in its own folder.
  const HMODULE plugin = ::LoadLibraryExA(argv[1], nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (plugin == nullptr) {
    Fail(std::string("cannot load ") + argv[1] + ": error " + std::to_string(::GetLastError()));
  }
  const auto vt_write =
      reinterpret_cast<VTWriteFn>(reinterpret_cast<void*>(::GetProcAddress(plugin, "VTWrite")));
  if (vt_write == nullptr) {
    Fail("the plug-in exports no VTWrite");
  }
  if (keep_freed) {
    kept::KeepFreedBlocks(plugin);
    kept::KeepFreedBlocks(::GetModuleHandleA(nullptr));
  }

  wirlo_bench::HostFrames ring(kFrameBytes, wirlo_bench::FreshFrameCount(kFrameBytes));
  std::vector<Case> cases;
  cases.push_back({"VTWrite/1920x1080/fresh", "us", frames,
                   [&] { return vt_write(kFileName, 0, kWidth, kHeight, ring.Next()) == 1; }});
  for (std::size_t i = 0; i < wirlo::kRowVariantCount; ++i) {
    const wirlo::RowVariant& variant = wirlo::kRowVariants[i];
    if (variant.runs_here()) {
      cases.push_back({std::string("FrameWriter/") + variant.name + "/1920x1080/fresh", "us", frames, [&] {
                         return wirlo::WriteFrame(variant.rows, kFileName, 0, kWidth, kHeight, ring.Next()) ==
                                1;
                       }});
    }
  }
  cases.push_back({"Floor/1920x1080/fresh", "us", frames, [&] { return FloorFrame(ring.Next()); }});

  // One line in L1, as many lines as a frame has per step.
  std::vector<std::uint8_t> line(4 * kWidth);
  wirlo_bench::FillRandom(line.data(), line.size(), 1);
  std::vector<std::uint8_t> video(2 * kWidth);
  std::vector<std::uint8_t> alpha(kWidth);
  std::vector<std::uint8_t> scratch(3 * kWidth);
  for (std::size_t i = 0; i < wirlo::kRowVariantCount; ++i) {
    const wirlo::RowVariant& variant = wirlo::kRowVariants[i];
    if (variant.runs_here()) {
      cases.push_back({std::string("FieldLine/") + variant.name, "ns", 20 * kHeight, [&] {
                         variant.rows.line(line.data(), video.data(), alpha.data(), scratch.data(), kWidth);
                         return true;
                       }});
    }
  }
  cases.erase(std::remove_if(cases.begin(), cases.end(),
                             [&](const Case& c) { return c.name.find(filter) == std::string::npos; }),
              cases.end());

  // One untimed pass brings the code, the ring's pages and the kept blocks in.
  for (Case& warm : cases) {
    Time(warm);
    warm.times.clear();
    warm.faults = 0;
    warm.timed_steps = 0;
  }
  for (int repetition = 0; repetition < repetitions; ++repetition) {
    for (Case& timed : cases) {
      Time(timed);
    }
  }

  std::printf("%-36s %10s %10s %6s %16s\n", "case", "median", "fastest", "unit", "faults per step");
  for (const Case& timed : cases) {
    const double scale = timed.unit == "ns" ? 1e9 : 1e6;
    const std::string faults =
        timed.faults == 0 ? "-" : std::to_string(double(timed.faults) / double(timed.timed_steps));
    std::printf("%-36s %10.1f %10.1f %6s %16s\n", timed.name.c_str(), Median(timed.times) * scale,
                *std::min_element(timed.times.begin(), timed.times.end()) * scale, timed.unit.c_str(),
                faults.c_str());
  }
  return 0;
}
