// kzd info: what a KZD file holds, with every frame read and verified.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "kzd_reader.h"
#include "support/count.h"
#include "support/errors.h"
#include "support/json.h"
#include "support/memory_limits.h"
#include "support/stop_signals.h"
#include "timing/picture_timing.h"

namespace kzd_tool {
namespace {

// Each frame's verdict: "" when it verifies; otherwise the damage the reader
// found in its record, or why its planes could not be read or verified. The
// planes are checked in pieces, so that none are held whatever the frame size.
std::vector<std::string> VerifyFrames(kzd::Reader& reader) {
  std::vector<std::string> problems(reader.frames().size());
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (StopSignal() != 0) {
      throw Interrupted(reader.path() + ": interrupted by " + SignalName(StopSignal()) + " after verifying " +
                            std::to_string(i) + " of " + Count(problems.size(), "frame"),
                        StopSignal());
    }
    // A damaged record is refused by VerifyFrame too, in words that name
    // the file, the byte and the frame, as a failure message must.
    try {
      reader.VerifyFrame(i);
    } catch (const kzd::FileChanged&) {
      throw;
    } catch (const kzd::Error& e) {
      problems[i] = e.what();
    }
  }
  return problems;
}

// A file read and verified to its end.
struct Reading {
  std::unique_ptr<kzd::Reader> reader;
  std::vector<std::string> problems;  // each frame's verdict, from VerifyFrames
};

// A writer that replaces the file while it is verified (kzd write -y over
// it) changes frames under the reading, which then starts again, so that
// what is shown is the file as it stands and never damage the writer made.
Reading ReadAndVerify(const InfoOptions& options) {
  constexpr int kAttempts = 10;
  for (int attempt = 1;; ++attempt) {
    Reading reading;
    reading.reader = std::make_unique<kzd::Reader>(options.file);
    CheckFrameBytes(*reading.reader, options.max_frame_bytes);
    try {
      reading.problems = VerifyFrames(*reading.reader);
      return reading;
    } catch (const kzd::FileChanged&) {
      if (attempt == kAttempts) {
        throw;
      }
    }
  }
}

std::size_t CountDamaged(const std::vector<std::string>& problems) {
  return std::size_t(std::count_if(problems.begin(), problems.end(),
                                   [](const std::string& problem) { return !problem.empty(); }));
}

// Why the file fails, as the command's failure says it: the first damaged
// frame and how many there are, else what is wrong with the file beyond
// its frames; "" when it verifies.
std::string FailureOf(const kzd::Reader& reader, const std::vector<std::string>& problems) {
  const std::size_t damaged = CountDamaged(problems);
  if (damaged == 0) {
    return reader.FileDamage();
  }
  const std::string& first = *std::find_if(problems.begin(), problems.end(),
                                           [](const std::string& problem) { return !problem.empty(); });
  return first + " (" + std::to_string(damaged) + " of " + Count(problems.size(), "frame") +
         " fail verification)";
}

std::string StateText(const kzd::Reader& reader, const std::vector<std::string>& problems) {
  const kzd::FileInfo& info = reader.info();
  if (info.being_written) {
    return "being written by another process: " + Count(problems.size(), "complete frame") + " so far";
  }
  if (info.closed) {
    return reader.missing_frames() == 0
               ? "closed by the writer"
               : "closed by the writer, but cut short: " + std::to_string(problems.size()) + " of the " +
                     Count(info.declared_frames, "frame") + " its header declares are in it, " +
                     std::to_string(reader.missing_frames()) + " missing";
  }
  // Whole records that do not check out are damage, not the last write.
  const std::size_t damaged = CountDamaged(problems);
  const std::uint64_t dropped = reader.dropped_bytes();
  return "not closed (the writer did not finish): recovered " +
         Count(problems.size() - damaged, "complete frame") +
         (damaged > 0 ? ", " + std::to_string(damaged) + " damaged" : "") +
         (dropped > 0 ? ", dropped the " + Count(dropped, "byte") + " of an incomplete last frame"
                      : ", nothing incomplete follows");
}

// "1:02:03.450": hours only when there are some.
std::string DurationText(double seconds) {
  const long long milliseconds = std::llround(seconds * 1000);
  const long long hours = milliseconds / 3600000;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", hours, milliseconds / 60000 % 60,
                  milliseconds / 1000 % 60, milliseconds % 1000);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", milliseconds / 60000, milliseconds / 1000 % 60,
                  milliseconds % 1000);
  }
  return text;
}

double Seconds(std::size_t frames, Ratio rate) {
  return double(frames) * double(rate.den) / double(rate.num);
}

void PrintFrameTable(const kzd::Reader& reader, const std::vector<std::string>& problems) {
  std::printf("\n  %8s %10s %12s  %-16s  %s\n", "frame", "tag", "offset", "checksum", "state");
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const kzd::FrameInfo& frame = reader.frames()[i];
    std::printf("  %8zu %10u %12" PRIu64 "  %016" PRIx64 "  %s\n", i, frame.tag, frame.offset,
                frame.payload_hash, problems[i].empty() ? "ok" : ("DAMAGED: " + problems[i]).c_str());
  }
}

// Without the frame table, the damaged frames still show, the first few of them.
void PrintDamaged(const std::vector<std::string>& problems) {
  constexpr std::size_t kMostShown = 10;
  std::size_t shown = 0;
  std::size_t damaged = 0;
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (problems[i].empty()) {
      continue;
    }
    if (++damaged <= kMostShown) {
      std::printf("  %-11s frame %zu: %s\n", shown++ == 0 ? "damaged" : "", i, problems[i].c_str());
    }
  }
  if (damaged > kMostShown) {
    std::printf("  %-11s and %zu more (kzd info --list-frames lists every frame)\n", "",
                damaged - kMostShown);
  }
}

// Which parts of the timing the file stores; the rest is the size's default.
struct TimingShown {
  PictureTiming timing;
  bool rate_stored;
  bool aspect_stored;
  bool field_order_stored;
};

TimingShown ShownTiming(const kzd::FileInfo& info) {
  return {Resolved(info.timing, info.width, info.height), info.timing.rate_num != 0, info.timing.sar_num != 0,
          info.timing.field_order != KZD_FIELD_ORDER_UNSET};
}

std::string FieldOrderMeaning(FieldOrder order) {
  const char* meaning = order == FieldOrder::kTopFirst      ? ", top field first"
                        : order == FieldOrder::kBottomFirst ? ", bottom field first"
                                                            : "";
  return FieldOrderText(order) + std::string(meaning);
}

void PrintTiming(const kzd::FileInfo& info) {
  const TimingShown shown = ShownTiming(info);
  const std::string size_default =
      "(not stored: the default for " + std::to_string(info.width) + "x" + std::to_string(info.height) + ")";
  const auto source = [&size_default](bool stored) { return stored ? "(stored)" : size_default.c_str(); };
  std::printf("  rate        %s frames a second %s\n", RateText(shown.timing.rate).c_str(),
              source(shown.rate_stored));
  std::printf("  aspect      %s pixels %s\n", AspectText(shown.timing.aspect).c_str(),
              source(shown.aspect_stored));
  std::printf("  field order %s %s\n", FieldOrderMeaning(shown.timing.field_order).c_str(),
              shown.field_order_stored ? "(stored)" : "(not stored: the default)");
}

void PrintText(const kzd::Reader& reader, const std::vector<std::string>& problems, bool list_frames) {
  const kzd::FileInfo& info = reader.info();
  const Ratio rate = Resolved(info.timing, info.width, info.height).rate;
  std::printf("%s\n", reader.path().c_str());
  std::printf("  format      KZD version %u, %s\n", info.version, Count(info.file_size, "byte").c_str());
  std::printf("  frame size  %dx%d, two fields of %s\n", info.width, info.height,
              Count(std::uint64_t(info.height / 2), "line").c_str());
  std::printf("  alpha       %s\n", info.alpha ? "stored (depth 32)" : "none (depth 24)");
  std::printf("  state       %s\n", StateText(reader, problems).c_str());
  std::printf("  frames      %zu, %s each\n", problems.size(), Count(info.record_size, "byte").c_str());
  PrintTiming(info);
  std::printf("  duration    %s at %s frames a second\n",
              DurationText(Seconds(problems.size(), rate)).c_str(), RateText(rate).c_str());
  if (list_frames) {
    PrintFrameTable(reader, problems);
  } else {
    PrintDamaged(problems);
  }
}

void PrintJson(const kzd::Reader& reader, const std::vector<std::string>& problems,
               const std::string& failure) {
  const kzd::FileInfo& info = reader.info();
  std::printf("{\n  \"file\": %s,\n", JsonString(reader.path()).c_str());
  std::printf("  \"version\": %u,\n  \"file_size\": %" PRIu64 ",\n", info.version, info.file_size);
  std::printf("  \"width\": %d,\n  \"height\": %d,\n", info.width, info.height);
  std::printf("  \"fields\": %s,\n  \"alpha\": %s,\n", info.fields ? "true" : "false",
              info.alpha ? "true" : "false");
  std::printf("  \"closed\": %s,\n  \"recovered\": %s,\n", info.closed ? "true" : "false",
              info.closed ? "false" : "true");
  std::printf("  \"declared_frames\": %" PRIu64 ",\n  \"missing_frames\": %" PRIu64 ",\n",
              info.declared_frames, reader.missing_frames());
  std::printf("  \"dropped_bytes\": %" PRIu64 ",\n", reader.dropped_bytes());
  std::printf("  \"record_size\": %" PRIu64 ",\n", info.record_size);
  std::printf("  \"being_written\": %s,\n", info.being_written ? "true" : "false");
  const TimingShown shown = ShownTiming(info);
  const auto flag = [](bool value) { return value ? "true" : "false"; };
  std::printf("  \"rate\": \"%s\",\n  \"rate_stored\": %s,\n", RateText(shown.timing.rate).c_str(),
              flag(shown.rate_stored));
  std::printf("  \"sar\": \"%s\",\n  \"sar_stored\": %s,\n", AspectText(shown.timing.aspect).c_str(),
              flag(shown.aspect_stored));
  std::printf("  \"field_order\": \"%s\",\n  \"field_order_stored\": %s,\n",
              FieldOrderText(shown.timing.field_order), flag(shown.field_order_stored));
  // Microseconds, as ffprobe gives them: milliseconds would round off NTSC rates.
  std::printf("  \"default_rate\": \"%s\",\n  \"duration_seconds\": %.6f,\n",
              RateText(DefaultRate(info.width, info.height)).c_str(),
              Seconds(problems.size(), shown.timing.rate));
  std::printf("  \"frame_count\": %zu,\n  \"frames\": [", problems.size());
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const kzd::FrameInfo& frame = reader.frames()[i];
    std::printf("%s\n    {\"index\": %zu, \"tag\": %u, \"offset\": %" PRIu64 ", \"checksum\": \"%016" PRIx64
                "\", \"verified\": %s",
                i == 0 ? "" : ",", i, frame.tag, frame.offset, frame.payload_hash,
                problems[i].empty() ? "true" : "false");
    if (!problems[i].empty()) {
      std::printf(", \"error\": %s", JsonString(problems[i]).c_str());
    }
    std::printf("}");
  }
  std::printf("%s],\n", problems.empty() ? "" : "\n  ");
  if (!failure.empty()) {
    std::printf("  \"error\": %s,\n", JsonString(failure).c_str());
  }
  std::printf("  \"verified\": %s\n}\n", failure.empty() ? "true" : "false");
}

}  // namespace

int RunInfo(const InfoOptions& options) {
  Reading reading;
  try {
    reading = ReadAndVerify(options);
  } catch (const Interrupted&) {
    throw;  // with its own exit status; it says the signal already
  } catch (const std::runtime_error& e) {
    if (options.json) {
      std::printf("{\n  \"file\": %s,\n  \"verified\": false,\n  \"error\": %s\n}\n",
                  JsonString(options.file).c_str(), JsonString(e.what()).c_str());
    }
    throw Failure(e.what());
  }
  const kzd::Reader& reader = *reading.reader;
  const std::string failure = FailureOf(reader, reading.problems);
  if (options.json) {
    PrintJson(reader, reading.problems, failure);
  } else {
    PrintText(reader, reading.problems, options.list_frames);
  }
  if (!failure.empty()) {
    throw Failure(failure);
  }
  if (!options.json) {
    std::printf(reading.problems.size() == 1 ? "the %zu frame verifies\n" : "all %zu frames verify\n",
                reading.problems.size());
  }
  return 0;
}

}  // namespace kzd_tool
