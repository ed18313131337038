// kzd info: what a KZD file holds, with every frame read and verified.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "kzd_reader.h"
#include "support/errors.h"
#include "support/json.h"

namespace kzd_tool {
namespace {

// Each frame's verdict: "" when its planes verify, the reader's reason otherwise.
// Checked in pieces, so that no frame's planes are held whatever its size.
std::vector<std::string> VerifyFrames(kzd::Reader& reader) {
  std::vector<std::string> problems(reader.frames().size());
  for (std::size_t i = 0; i < problems.size(); ++i) {
    try {
      reader.VerifyFrame(i);
    } catch (const kzd::Error& e) {
      problems[i] = e.what();
    }
  }
  return problems;
}

// What is wrong with the file beyond its frames: a damaged copy of the
// header, or a closed file whose last frames cannot be read (cut short, or
// lost in damage). "" when nothing.
std::string FileProblem(const kzd::Reader& reader) {
  const kzd::FileInfo& info = reader.info();
  if (!info.header_damage.empty()) {
    return reader.path() + ": " + info.header_damage;
  }
  if (info.closed && (reader.frames().size() < info.declared_frames || reader.dropped_bytes() > 0)) {
    return reader.path() + ": byte " + std::to_string(info.file_size) + ": " +
           std::to_string(reader.frames().size()) + " of the " + std::to_string(info.declared_frames) +
           " frames its header declares can be read";
  }
  return "";
}

std::string StateText(const kzd::Reader& reader) {
  if (reader.info().closed) {
    return "closed by the writer";
  }
  const std::string frames = std::to_string(reader.frames().size()) + " complete frames";
  const std::uint64_t dropped = reader.dropped_bytes();
  return "not closed (the writer did not finish): recovered " + frames +
         (dropped > 0 ? ", dropped the " + std::to_string(dropped) + " bytes of an incomplete last frame"
                      : ", nothing incomplete after them");
}

void PrintText(const kzd::Reader& reader, const std::vector<std::string>& problems) {
  const kzd::FileInfo& info = reader.info();
  std::printf("%s\n", reader.path().c_str());
  std::printf("  format      KZD version %u, %" PRIu64 " bytes\n", info.version, info.file_size);
  std::printf("  frame size  %dx%d, two fields of %d lines\n", info.width, info.height, info.height / 2);
  std::printf("  alpha       %s\n", info.alpha ? "stored (depth 32)" : "none (depth 24)");
  std::printf("  state       %s\n", StateText(reader).c_str());
  std::printf("  frames      %zu, %" PRIu64 " bytes each\n", reader.frames().size(), info.record_size);
  if (!problems.empty()) {
    std::printf("\n  %8s %10s %12s  %-16s  %s\n", "frame", "tag", "offset", "checksum", "verified");
  }
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const kzd::FrameInfo& frame = reader.frames()[i];
    std::printf("  %8zu %10u %12" PRIu64 "  %016" PRIx64 "  %s\n", i, frame.tag, frame.offset,
                frame.payload_hash, problems[i].empty() ? "ok" : "DAMAGED");
  }
}

void PrintJson(const kzd::Reader& reader, const std::vector<std::string>& problems, bool file_ok) {
  const kzd::FileInfo& info = reader.info();
  std::printf("{\n  \"file\": %s,\n", JsonString(reader.path()).c_str());
  std::printf("  \"version\": %u,\n  \"file_size\": %" PRIu64 ",\n", info.version, info.file_size);
  std::printf("  \"width\": %d,\n  \"height\": %d,\n", info.width, info.height);
  std::printf("  \"fields\": %s,\n  \"alpha\": %s,\n", info.fields ? "true" : "false",
              info.alpha ? "true" : "false");
  std::printf("  \"closed\": %s,\n  \"recovered\": %s,\n", info.closed ? "true" : "false",
              info.closed ? "false" : "true");
  std::printf("  \"dropped_bytes\": %" PRIu64 ",\n", reader.dropped_bytes());
  std::printf("  \"record_size\": %" PRIu64 ",\n", info.record_size);
  std::printf("  \"frame_count\": %zu,\n  \"frames\": [", problems.size());
  bool all_verified = true;
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const kzd::FrameInfo& frame = reader.frames()[i];
    all_verified = all_verified && problems[i].empty();
    std::printf("%s\n    {\"index\": %zu, \"tag\": %u, \"offset\": %" PRIu64 ", \"checksum\": \"%016" PRIx64
                "\", \"verified\": %s",
                i == 0 ? "" : ",", i, frame.tag, frame.offset, frame.payload_hash,
                problems[i].empty() ? "true" : "false");
    if (!problems[i].empty()) {
      std::printf(", \"error\": %s", JsonString(problems[i]).c_str());
    }
    std::printf("}");
  }
  std::printf("%s],\n  \"verified\": %s\n}\n", problems.empty() ? "" : "\n  ",
              all_verified && file_ok ? "true" : "false");
}

}  // namespace

int RunInfo(const InfoOptions& options) {
  std::unique_ptr<kzd::Reader> reader;
  try {
    reader = std::make_unique<kzd::Reader>(options.file);
  } catch (const kzd::Error& e) {
    if (options.json) {
      std::printf("{\n  \"file\": %s,\n  \"verified\": false,\n  \"error\": %s\n}\n",
                  JsonString(options.file).c_str(), JsonString(e.what()).c_str());
    }
    throw Failure(e.what());
  }
  const std::vector<std::string> problems = VerifyFrames(*reader);
  const std::string file_problem = FileProblem(*reader);
  if (options.json) {
    PrintJson(*reader, problems, file_problem.empty());
  } else {
    PrintText(*reader, problems);
  }
  if (!file_problem.empty()) {
    throw Failure(file_problem);
  }

  std::size_t damaged = 0;
  const std::string* first = nullptr;
  for (const std::string& problem : problems) {
    if (!problem.empty()) {
      first = first == nullptr ? &problem : first;
      ++damaged;
    }
  }
  if (damaged > 0) {
    throw Failure(*first + " (" + std::to_string(damaged) + " of " + std::to_string(problems.size()) +
                  " frames fail verification)");
  }
  if (!options.json) {
    std::printf("all %zu frames verify\n", problems.size());
  }
  return 0;
}

}  // namespace kzd_tool
