// kzd: a host for the plug-in (write), and an inspector (info) and exporter
// (export) for the KZD files it makes. This file only parses the command
// line and maps errors to exit statuses.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "commands/commands.h"
#include "support/errors.h"
#include "support/stop_signals.h"

namespace {

constexpr const char* kExitCodes =
    "Exit status: 0 success, 1 failure (a file, the plug-in or the writer), 2 wrong usage,\n"
    "128+N stopped by signal N (130: Ctrl-C), the output closed first.\n";

void AddOverwriteFlags(CLI::App* command, kzd_tool::OverwriteChoice& choice) {
  CLI::Option* yes = command->add_flag("-y,--overwrite", choice.always, "Replace output files that exist");
  command->add_flag("-n,--no-overwrite", choice.never, "Never replace a file; fail instead of asking")
      ->excludes(yes);
}

// For limits held in unsigned integers, which would take "-5" as a huge number.
CLI::Validator AtLeastOne() {
  return CLI::Validator(
      [](const std::string& text) {
        const bool zero = text.find_first_not_of('0') == std::string::npos;
        return text.empty() || text[0] == '-' || zero ? std::string("the value must be at least 1")
                                                      : std::string();
      },
      "", "at least 1");
}

void AddMaxFrameBytes(CLI::App* command, std::uint64_t& bytes) {
  command
      ->add_option("--max-frame-bytes", bytes,
                   "Refuse frames larger than this (1 GiB by default; suffixes K, M, G)")
      ->transform(CLI::AsSizeValue(false))
      ->check(AtLeastOne());
}

void AddWrite(CLI::App& app, kzd_tool::WriteOptions& options) {
  CLI::App* write = app.add_subcommand("write", "Write a KZD file through the plug-in, as a host does");
  write->footer(
      "Input is one of: the generated pattern (default), PNG files, raw BGRA frames.\n"
      "  kzd write out.kzd                          50 frames of the bars pattern, 1920x1080\n"
      "  kzd write out.kzd --size 720x486 --frames 10\n"
      "  kzd write out.kzd a.png b.png c.png        the listed PNG files, in order\n"
      "  kzd write out.kzd 'frame_%04d.png'         frame_0000.png (or the first that exists up to\n"
      "                                             frame_9999.png) and on, until one is missing\n"
      "  ffmpeg -i in.mov -pix_fmt bgra -f rawvideo - | kzd write out.kzd --raw 1920x1080 -\n"
      "The height must be even: every frame is stored as two interlaced fields.\n"
      "Progress goes to standard error when it is a terminal.\n" +
      std::string(kExitCodes));
  write->add_option("output", options.output, "The KZD file to create")->required();
  CLI::Option* png = write->add_option("png", options.png_inputs,
                                       "PNG files, or one printf-style pattern such as frame_%04d.png");
  CLI::Option* pattern = write
                             ->add_option("--pattern", options.pattern,
                                          "Generated input: bars (colour bars, a moving box, an alpha ramp)")
                             ->check(CLI::IsMember({"bars"}));
  CLI::Option* size =
      write->add_option("--size", options.size, "Size of the generated pattern, WxH")->capture_default_str();
  CLI::Option* frames = write->add_option("--frames", options.frames, "Frames of the generated pattern")
                            ->capture_default_str()
                            ->check(CLI::Range(1LL, 1LL << 32));
  CLI::Option* raw =
      write
          ->add_option("--raw", options.raw,
                       "Raw top-down BGRA frames of size WxH from FILE, or - for standard input")
          ->expected(2)
          ->type_name("WxH FILE");
  // One input at a time; the pattern's size and length are for the pattern only.
  png->excludes(pattern)->excludes(raw)->excludes(size)->excludes(frames);
  raw->excludes(pattern)->excludes(size)->excludes(frames);
  write->add_option("--depth", options.depth, "32 stores the alpha planes, 24 leaves them out")
      ->capture_default_str()
      ->check(CLI::IsMember({24, 32}));
  write->add_option("--plugin", options.plugin,
                    "The plug-in to load (default: ../lib/libWirloKZD.so beside kzd)");
  write->add_flag("--quiet,-q", options.quiet, "No progress and no summary");
  AddOverwriteFlags(write, options.overwrite);
  AddMaxFrameBytes(write, options.max_frame_bytes);
  write
      ->add_option("--max-png-pixels", options.max_png_pixels,
                   "Refuse PNG files with more pixels than this (16384x16384 by default)")
      ->check(AtLeastOne());
}

void AddInfo(CLI::App& app, kzd_tool::InfoOptions& options) {
  CLI::App* info = app.add_subcommand("info", "Show a KZD file's header and frames, and verify every frame");
  info->footer(
      "A file whose writer never closed it is recovered: its complete frames are listed\n"
      "and verified, and an incomplete last record is reported as dropped.\n"
      "Exit status: 0 every listed frame verifies, 1 the file is malformed or corrupt, 2 wrong usage.\n");
  info->add_option("file", options.file, "The KZD file")->required();
  info->add_flag("--json", options.json, "One JSON object on standard output");
  AddMaxFrameBytes(info, options.max_frame_bytes);
}

void AddExport(CLI::App& app, kzd_tool::ExportOptions& options) {
  CLI::App* exporter =
      app.add_subcommand("export", "Export a KZD file's frames, the two fields woven together");
  exporter->footer(
      "Formats:\n"
      "  y4m   YUV4MPEG2, planar 4:2:2, interlaced top field first:  ffplay out.y4m / mpv out.y4m\n"
      "  uyvy  raw packed UYVY frames:  ffplay -f rawvideo -pixel_format uyvy422 -video_size WxH out.uyvy\n"
      "  png   one RGBA PNG per frame, OUT a printf-style pattern such as frame_%04d.png\n"
      "        (numbered by frame; colours by the inverse BT.601 studio-range transform,\n"
      "        alpha from the file, 255 when it stores none)\n"
      "Odd widths: the file keeps a black filler as the last pixel of every line. png and y4m\n"
      "keep the width as it is (y4m's last chroma sample of a line is the filler's, neutral);\n"
      "uyvy lines are padded to whole pixel pairs (2 x W + 2 bytes, a neutral Cr and a black Y\n"
      "appended), which is the line size ffmpeg's uyvy422 expects for an odd width.\n" +
      std::string(kExitCodes));
  exporter->add_option("file", options.file, "The KZD file")->required();
  exporter->add_option("-o,--output", options.output, "The output file (png: a pattern)")->required();
  exporter->add_option("--format", options.format, "y4m, png or uyvy")
      ->capture_default_str()
      ->check(CLI::IsMember({"y4m", "png", "uyvy"}));
  exporter->add_option("--frames", options.frames, "Frames A-B (inclusive, from 0) or a single frame N");
  CLI::Option* skip = exporter->add_flag("--skip-damaged", options.skip_damaged,
                                         "Leave damaged frames out instead of stopping at the first");
  exporter
      ->add_flag("--repeat-previous", options.repeat_previous,
                 "Put the last good frame in a damaged frame's place instead of stopping")
      ->excludes(skip);
  AddOverwriteFlags(exporter, options.overwrite);
  AddMaxFrameBytes(exporter, options.max_frame_bytes);
}

void AddRepair(CLI::App& app, kzd_tool::RepairOptions& options) {
  CLI::App* repair = app.add_subcommand(
      "repair", "Copy every frame that verifies into a new, closed KZD file, tags kept, and list the rest");
  repair->footer(
      "For a file whose writer died, one cut short, or one with damaged frames. The frames\n"
      "left out are listed; the input is only read.\n" +
      std::string(kExitCodes));
  repair->add_option("file", options.file, "The KZD file to repair")->required();
  repair->add_option("-o,--output", options.output, "The new KZD file")->required();
  AddOverwriteFlags(repair, options.overwrite);
  AddMaxFrameBytes(repair, options.max_frame_bytes);
}

// Output that never reached standard output is a failure like any other:
// a full disk must not leave a truncated listing and a success.
int FinishStandardOutput(int status) {
  const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  const int flush_errno = errno;
  if (std::fclose(stdout) != 0 || !flushed) {
    std::fprintf(stderr, "kzd: cannot write standard output: %s\n",
                 std::strerror(flushed ? errno : flush_errno));
    return status == 0 ? kzd_tool::kExitFailure : status;
  }
  return status;
}

int Run(CLI::App& app, const kzd_tool::WriteOptions& write, const kzd_tool::InfoOptions& info,
        const kzd_tool::ExportOptions& exporter, const kzd_tool::RepairOptions& repair) {
  try {
    if (app.got_subcommand("write")) {
      return kzd_tool::RunWrite(write);
    }
    if (app.got_subcommand("info")) {
      return kzd_tool::RunInfo(info);
    }
    if (app.got_subcommand("repair")) {
      return kzd_tool::RunRepair(repair);
    }
    return kzd_tool::RunExport(exporter);
  } catch (const kzd_tool::UsageError& e) {
    std::fprintf(stderr, "kzd: %s\nRun 'kzd %s --help' for usage.\n", e.what(),
                 app.get_subcommands().front()->get_name().c_str());
    return kzd_tool::kExitUsage;
  } catch (const kzd_tool::Interrupted& e) {
    std::fprintf(stderr, "kzd: %s\n", e.what());
    return e.exit_status();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "kzd: out of memory\n");
    return kzd_tool::kExitFailure;
  } catch (const std::exception& e) {
    // An open or a write that a stop signal cut short (a pipe nobody opens
    // or reads) fails because of the signal, and is reported as stopped by it.
    const int signal = kzd_tool::StopSignal();
    if (signal != 0) {
      std::fprintf(stderr, "kzd: %s (interrupted by %s)\n", e.what(), kzd_tool::SignalName(signal).c_str());
      return 128 + signal;
    }
    std::fprintf(stderr, "kzd: %s\n", e.what());
    return kzd_tool::kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kzd: write KZD video files through the WirloKZD plug-in, inspect, export and repair them"};
  app.footer(std::string("Run 'kzd <command> --help' for a command's options.\n") + kExitCodes);
  app.require_subcommand(1);
  kzd_tool::WriteOptions write;
  kzd_tool::InfoOptions info;
  kzd_tool::ExportOptions exporter;
  kzd_tool::RepairOptions repair;
  AddWrite(app, write);
  AddInfo(app, info);
  AddExport(app, exporter);
  AddRepair(app, repair);
  // Said plainly: CLI11 would only report that a command is missing.
  const std::string first = argc > 1 ? argv[1] : "";
  if (!first.empty() && first[0] != '-' && first != "write" && first != "info" && first != "export" &&
      first != "repair") {
    std::fprintf(stderr, "kzd: unknown command '%s': the commands are write, info, export and repair\n",
                 argv[1]);
    return kzd_tool::kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : kzd_tool::kExitUsage;
  }
  // A file-size limit then fails a write with EFBIG, reported with its
  // reason, instead of killing the process with its output half written.
  std::signal(SIGXFSZ, SIG_IGN);
  return FinishStandardOutput(Run(app, write, info, exporter, repair));
}
