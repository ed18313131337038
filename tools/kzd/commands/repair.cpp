// kzd repair: a closed, valid file made of every frame of another that
// verifies, tags kept: for a file whose writer died, one cut short, or one
// with damaged frames. What is left out is listed, never silently lost.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "kzd_last_error.h"
#include "kzd_reader.h"
#include "kzd_timing.h"
#include "kzd_writer.h"
#include "support/count.h"
#include "support/errors.h"
#include "support/memory_limits.h"
#include "support/overwrite_policy.h"
#include "support/same_file.h"
#include "support/stop_signals.h"

namespace kzd_tool {
namespace {

// The writer library is linked, not loaded: its reason is always there.
std::string WriterFailure(const char* call) {
  const char* reason = KZDLastError();
  return std::string(call) + " failed" +
         (reason != nullptr && *reason != '\0' ? std::string(": ") + reason : "");
}

// What is copied and what is left out.
struct Copy {
  std::size_t kept = 0;
  std::vector<std::string> dropped;  // one line per frame left out
  std::string failure;               // why the copy ended early; "" when it did not
};

// `name` made with `info`'s size, alpha and stored timing; from a file
// that stores none, the writer stores none either.
void CreateCopy(std::string& name, const kzd::FileInfo& info) {
  if (!BuildKZDFile(name.data(), info.width, info.height, true, info.alpha, false)) {
    throw Failure(WriterFailure("BuildKZDFile"));
  }
  if (SetKZDPictureTiming(name.c_str(), &info.timing) != 1) {
    const std::string failure = WriterFailure("SetKZDPictureTiming");
    CloseKZDFile(name.data());
    throw Failure(name + ": " + failure + " (closed with no frame)");
  }
}

// `name` is created once the first frame that verifies is in hand, so that
// a file with none leaves nothing written, and one it would replace as it
// was.
Copy CopyVerifiedFrames(kzd::Reader& reader, std::string& name) {
  Copy copy;
  kzd::Planes planes;
  const bool alpha = reader.info().alpha;
  for (std::size_t i = 0; i < reader.frames().size() && StopSignal() == 0; ++i) {
    const kzd::FrameInfo& frame = reader.frames()[i];
    try {
      ReadFramePlanes(reader, i, planes);
    } catch (const kzd::FileChanged& e) {
      // A writer replacing the file, not damage: the copy would mix two files.
      copy.failure = e.what();
      break;
    } catch (const kzd::Error& e) {
      // A record header that does not check out (damaged, or a record out of
      // its place) leaves the frame's own fields, its tag among them,
      // untrusted.
      const std::string tag =
          frame.damage.empty() ? "tag " + std::to_string(frame.tag) : std::string("its tag untrusted");
      copy.dropped.push_back("frame " + std::to_string(i) + " (" + tag + "): " + e.what());
      continue;
    } catch (const Failure& e) {
      copy.failure = e.what();
      break;
    }
    if (copy.kept == 0) {
      CreateCopy(name, reader.info());
    }
    if (!WriteKZDFile(name.data(), frame.tag, planes.odd_video.data(), planes.even_video.data(),
                      alpha ? planes.even_alpha.data() : nullptr, alpha ? planes.odd_alpha.data() : nullptr,
                      nullptr, false)) {
      copy.failure = "frame " + std::to_string(i) + ": " + WriterFailure("WriteKZDFile");
      break;
    }
    ++copy.kept;
  }
  return copy;
}

}  // namespace

int RunRepair(const RepairOptions& options) {
  RefuseOutputAmongInputs(NamedFile{options.output}, {NamedFile{options.file}});
  AllowOverwrite({options.output}, options.overwrite);
  std::unique_ptr<kzd::Reader> reader;
  try {
    reader = std::make_unique<kzd::Reader>(options.file);
  } catch (const kzd::Error& e) {
    throw Failure(std::string(e.what()) + "; no frame of it can be recovered");
  }
  const kzd::FileInfo& info = reader->info();
  CheckFrameBytes(*reader, options.max_frame_bytes);
  if (reader->header_copies_disagree()) {
    std::fprintf(stderr,
                 "kzd: note: %s; the repaired file takes what the header at the start says, which the writer "
                 "writes last, when it closes the file\n",
                 reader->FileDamage().c_str());
  }
  if (info.being_written) {
    std::fprintf(stderr,
                 "kzd: note: %s is being written by another process; copying the frames it has so far\n",
                 options.file.c_str());
  }

  std::string name = options.output;
  const Copy copy = CopyVerifiedFrames(*reader, name);
  // Out of every frame the file should have: those a cut lost count too.
  const std::uint64_t missing = reader->missing_frames();
  const std::uint64_t frames = reader->frames().size() + missing;
  const std::string kept = std::to_string(copy.kept) + " of " + Count(frames, "frame");
  if (copy.kept == 0) {
    for (const std::string& line : copy.dropped) {
      std::fprintf(stderr, "kzd: dropped %s\n", line.c_str());
    }
    const std::string nothing = "; " + name + " not written";
    if (StopSignal() != 0) {
      throw Interrupted(options.file + ": interrupted by " + SignalName(StopSignal()) + nothing,
                        StopSignal());
    }
    const std::string why = !copy.failure.empty() ? copy.failure
                            : frames == 0         ? "it holds no frame"
                                                  : "no frame of its " + Count(frames, "frame") + " verifies";
    throw Failure(options.file + ": " + why + nothing);
  }
  const bool closed = CloseKZDFile(name.data());
  if (!closed) {
    throw Failure(name + ": " + (copy.failure.empty() ? "" : copy.failure + "; then ") +
                  WriterFailure("CloseKZDFile") + " (" + kept + " copied)");
  }
  if (StopSignal() != 0) {
    throw Interrupted(name + ": interrupted by " + SignalName(StopSignal()) + " (closed with " + kept +
                          "; repair again for the rest)",
                      StopSignal());
  }
  if (!copy.failure.empty()) {
    throw Failure(name + ": " + copy.failure + " (closed with " + kept + ")");
  }

  // Quiet drops the summary, never the news of what was lost.
  std::FILE* const losses = options.quiet ? stderr : stdout;
  const char* const prefix = options.quiet ? "kzd: " : "  ";
  if (!options.quiet) {
    std::printf("%s: kept %s of %s, %dx%d %s; closed\n", name.c_str(), kept.c_str(), options.file.c_str(),
                info.width, info.height, info.alpha ? "with alpha" : "without alpha");
  }
  for (const std::string& line : copy.dropped) {
    std::fprintf(losses, "%sdropped %s\n", prefix, line.c_str());
  }
  if (missing > 0) {
    const std::uint64_t first = reader->frames().size();
    std::fprintf(losses, "%smissing %s: %s\n", prefix,
                 (missing == 1 ? "frame " + std::to_string(first)
                               : "frames " + std::to_string(first) + " to " + std::to_string(frames - 1))
                     .c_str(),
                 reader->FileDamage().c_str());
  } else if (reader->bytes_after_end() > 0) {
    std::fprintf(losses, "%sdropped the bytes after the end: %s\n", prefix, reader->FileDamage().c_str());
  } else if (reader->dropped_bytes() > 0) {
    std::fprintf(losses, "%sdropped the %" PRIu64 " bytes of an incomplete last frame\n", prefix,
                 reader->dropped_bytes());
  } else if (!reader->header_copies_disagree() && !reader->FileDamage().empty()) {
    std::fprintf(losses, "%smended: %s\n", prefix, reader->FileDamage().c_str());
  }
  return 0;
}

}  // namespace kzd_tool
