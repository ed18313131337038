// kzd: a host for the plug-in (write), and an inspector (info), exporter
// (export) and repairer (repair) of the KZD files it makes. This file only declares the command
// line, hands it to the command asked for and maps errors to exit statuses.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/parse_errors.h"
#include "cli/usage.h"
#include "commands/commands.h"
#include "support/errors.h"
#include "support/stop_signals.h"
#include "support/stoppable_stream.h"
#include "video/video_library.h"

namespace {

constexpr const char* kExitCodes =
    "Exit status: 0 success, 1 failure (a file, the plug-in or the writer), 2 wrong usage,\n"
    "128+N stopped by signal N (130: Ctrl-C), the output closed first.\n";
constexpr const char* kSizes = "WxH, or ntsc (720x486), pal (720x576), hd1080 (1920x1080), uhd (3840x2160)";

void AddOverwriteFlags(CLI::App* command, kzd_tool::OverwriteChoice& choice) {
  CLI::Option* yes = command->add_flag("-y,--overwrite", choice.always, "Replace output files that exist");
  command->add_flag("-n,--no-overwrite", choice.never, "Never replace a file; fail instead of asking")
      ->excludes(yes);
}

// -q and -v; the ffmpeg libraries' own lines follow them.
void AddLogFlags(CLI::App* command, bool& quiet, bool& verbose) {
  CLI::Option* quiet_flag = command->add_flag(
      "--quiet,-q", quiet, "No progress, no summary and no log lines of the ffmpeg libraries");
  command
      ->add_flag("--verbose,-v", verbose,
                 "The ffmpeg libraries' warnings and notes too, not only their errors")
      ->excludes(quiet_flag);
}

void AddMaxFrameBytes(CLI::App* command, std::uint64_t& bytes) {
  command
      ->add_option("--max-frame-bytes", bytes,
                   "Refuse frames larger than this (1 GiB by default; suffixes K, M, G)")
      ->type_name("BYTES")
      ->transform(CLI::AsSizeValue(false))
      ->check(kzd_tool::AtLeast(1));
}

// The picture timing that write stores and export's y4m carries, `purpose`
// saying which, `defaults` what holds without them.
void AddTimingOptions(CLI::App* command, std::string& rate, std::string& sar, std::string& field_order,
                      const std::string& purpose, const std::string& defaults) {
  const std::string otherwise = " (default: " + defaults + ")";
  command
      ->add_option("--rate", rate,
                   "Frames a second " + purpose +
                       ": N, N/D, 29.97, 23.976, 59.94, ntsc, pal, film or ntsc-film" + otherwise)
      ->type_name("RATE");
  command->add_option("--sar", sar, "Pixel aspect ratio N:D " + purpose + otherwise)->type_name("N:D");
  command
      ->add_option("--field-order", field_order,
                   "Field order " + purpose + ": tt or tff, bb or bff, progressive" + otherwise)
      ->type_name("ORDER");
}

void AddWrite(CLI::App& app, kzd_tool::WriteOptions& options) {
  CLI::App* write = app.add_subcommand("write", "Write a KZD file through the plug-in, as a host does");
  write->footer(
      "Input is one of: PNG files, raw BGRA or UYVY frames, any video file or stream (-)\n"
      "that ffmpeg's libraries decode, told by its content, or the generated pattern.\n"
      "A 4:2:2 studio-range source (kzd export's .mkv or .y4m, raw uyvy422) is stored exactly\n"
      "as it comes, its planes handed to the writer; every other one goes through the plug-in.\n"
      "  kzd write out.kzd --pattern bars           50 frames of the bars pattern, 1920x1080\n"
      "  kzd write out.kzd --size ntsc --frames 10\n"
      "  kzd write out.kzd a.png b.png c.png        the listed PNG files, in order\n"
      "  kzd write out.kzd 'frame_%04d.png'         from the lowest number there is, one after\n"
      "                                             another; a missing number is an error\n"
      "  kzd write out.kzd render.mov               size, rate, aspect and field order from the stream\n"
      "  ffmpeg -i in.mov -pix_fmt bgra -f rawvideo - | kzd write out.kzd --raw 1920x1080 -\n"
      "  kzd write out.kzd --raw pal take.uyvy --pix-fmt uyvy422\n"
      "The height must be even: every frame is stored as two interlaced fields.\n"
      "The file is flushed to the disk (fsync) before kzd write ends.\n"
      "Progress goes to standard error when it is a terminal.\n" +
      std::string(kExitCodes));
  write->add_option("output", options.output, "The KZD file to create")->type_name("OUT.kzd")->required();
  CLI::Option* inputs =
      write
          ->add_option(
              "inputs", options.inputs,
              "PNG files, one printf-style pattern such as frame_%04d.png, or one video file (- for a "
              "stream)")
          ->type_name("INPUT");
  CLI::Option* pattern = write
                             ->add_option("--pattern", options.pattern,
                                          "Generated input: bars (colour bars, a moving box, an alpha ramp)")
                             ->type_name("NAME")
                             ->check(kzd_tool::OneOf({"bars"}));
  CLI::Option* size =
      write
          ->add_option(
              "--size", options.size,
              std::string("Size of the generated pattern (1920x1080 with --pattern alone): ") + kSizes)
          ->type_name("SIZE");
  write->add_option("--frames", options.frames, "At most N frames of any input (the pattern: 50 by default)")
      ->type_name("N")
      ->check(kzd_tool::AtLeast(1));
  CLI::Option* raw = write
                         ->add_option("--raw", options.raw,
                                      "Raw top-down frames (BGRA, or as --pix-fmt says) of size WxH (or a "
                                      "named size) from FILE, or - for "
                                      "standard input")
                         ->expected(2)
                         ->type_name("WxH FILE");
  CLI::Option* pix_fmt =
      write
          ->add_option("--pix-fmt", options.pix_fmt,
                       "The raw frames' pixels: bgra, or uyvy422 (lines padded to whole pixel pairs)")
          ->type_name("FORMAT")
          ->capture_default_str()
          ->check(kzd_tool::OneOf({"bgra", "uyvy422"}));
  pix_fmt->needs(raw);
  // One input at a time; the pattern's size is for the pattern only.
  inputs->excludes(pattern)->excludes(raw)->excludes(size);
  raw->excludes(pattern)->excludes(size);
  write->add_flag("--allow-gaps", options.allow_gaps,
                  "A numbered PNG sequence ends at a missing number, with a warning, instead of failing");
  AddTimingOptions(write, options.rate, options.sar, options.field_order, "stored in the file",
                   "none stored; readers take the size's");
  write->add_option("--depth", options.depth, "32 stores the alpha planes, 24 leaves them out")
      ->type_name("BITS")
      ->capture_default_str()
      ->check(kzd_tool::OneOf({"24", "32"}));
  write
      ->add_option(
          "--plugin", options.plugin,
          "The plug-in to load (default: libWirloKZD.so in the library folder beside kzd's); exact 4:2:2 "
          "sources go to the writer library without it")
      ->type_name("PATH");
  AddLogFlags(write, options.quiet, options.verbose);
  AddOverwriteFlags(write, options.overwrite);
  AddMaxFrameBytes(write, options.max_frame_bytes);
  write
      ->add_option("--max-png-pixels", options.max_png_pixels,
                   "Refuse PNG files with more pixels than this (16384x16384 by default)")
      ->type_name("N")
      ->check(kzd_tool::AtLeast(1));
}

void AddInfo(CLI::App& app, kzd_tool::InfoOptions& options) {
  CLI::App* info =
      app.add_subcommand("info", "Summarise a KZD file: its header and frame count, every frame verified");
  info->footer(
      "A file whose writer never closed it is recovered: its complete frames are counted\n"
      "and verified, and an incomplete last record is reported as dropped.\n"
      "Exit status: 0 every frame verifies, 1 the file is malformed or damaged, 2 wrong usage.\n");
  info->add_option("file", options.file, "The KZD file")->type_name("FILE.kzd")->required();
  info->add_flag("--list-frames,-v", options.list_frames,
                 "List every frame: tag, offset, checksum and state");
  info->add_flag("--json", options.json, "One JSON object on standard output, every frame listed");
  AddMaxFrameBytes(info, options.max_frame_bytes);
}

void AddExport(CLI::App& app, kzd_tool::ExportOptions& options) {
  CLI::App* exporter =
      app.add_subcommand("export", "Export a KZD file's frames, the two fields woven together");
  exporter->footer(
      "The format comes from the output's name, or from --format:\n"
      "  .y4m        YUV4MPEG2, planar 4:2:2, with rate, aspect, field order and range:\n"
      "              ffplay out.y4m / mpv out.y4m; -o - writes y4m to standard output\n"
      "  .uyvy .yuv  raw packed UYVY frames:\n"
      "              ffplay -f rawvideo -pixel_format uyvy422 -video_size WxH out.uyvy\n"
      "  .mkv .nut   FFV1, lossless 4:2:2 (yuva422p with alpha); .mov ProRes 4444 with alpha,\n"
      "              422 HQ without; .mp4 H.264 4:2:2; any container ffmpeg's libraries write,\n"
      "              tagged BT.601 studio range (RGB codecs: RGB, the png export's colours)\n"
      "              with the rate, aspect and field order; a tag the file drops is noted;\n"
      "              -o - with --format matroska (or nut...) writes it to standard output\n"
      "  .png        one RGBA PNG per frame, OUT a printf-style pattern such as frame_%04d.png\n"
      "              numbered by frame (a plain name for a single frame); colours by the\n"
      "              inverse BT.601 studio-range transform, alpha from the file (255 without)\n"
      "The rate, aspect and field order are the file's where it stores them (kzd write\n"
      "--rate, --sar, --field-order), otherwise from the frame size:\n"
      "720x486 and 720x480 are 30000/1001 frames a second with 10:11 pixels, 720x576 is\n"
      "25 with 12:11 pixels, any other size 25 with square pixels; the field order is tt.\n"
      "Odd widths: the file keeps a black filler as the last pixel of every line. png and y4m\n"
      "keep the width as it is (y4m's last chroma sample of a line is the filler's, neutral);\n"
      "uyvy lines are padded to whole pixel pairs (2 x W + 2 bytes, a neutral Cr and a black Y\n"
      "appended), which is the line size ffmpeg's uyvy422 expects for an odd width.\n"
      "--frames N takes at most N frames from the start of the range, as ffmpeg's -frames does.\n"
      "PNG frames are encoded on every core.\n" +
      std::string(kExitCodes));
  exporter->add_option("file", options.file, "The KZD file")->type_name("FILE.kzd")->required();
  exporter
      ->add_option("-o,--output", options.output,
                   "The output file (png: a pattern), or - for y4m on standard output")
      ->type_name("OUT")
      ->required();
  exporter
      ->add_option("--format", options.format,
                   "y4m, uyvy, png or a video container: matroska, mov, mp4, nut... (default: from the "
                   "output's name)")
      ->type_name("FORMAT");
  exporter
      ->add_option("--codec", options.codec,
                   "A video container's encoder (default: ffv1 for .mkv and .nut, prores_ks for .mov, "
                   "libx264 for .mp4)")
      ->type_name("NAME");
  exporter->add_option("--range", options.range, "Frames A-B (inclusive, from 0), A- to the end, or N alone")
      ->type_name("A-B");
  exporter->add_option("--frames", options.frames, "At most N frames, from the first of --range on")
      ->type_name("N")
      ->check(kzd_tool::CountNotRange("--range"))
      ->check(kzd_tool::AtLeast(1));
  AddTimingOptions(exporter, options.rate, options.sar, options.field_order, "of the y4m or video",
                   "the file's, else the size's");
  exporter
      ->add_option("--start-number", options.start_number,
                   "The number of the first PNG file (default: each file numbered by its frame)")
      ->type_name("N")
      ->check(kzd_tool::AtLeast(0));
  exporter
      ->add_option("--png-level", options.png_level,
                   "PNG compression, 0 (none, fastest) to 9 (smallest) (default: " +
                       std::to_string(kzd_tool::kDefaultPngLevel) + ")")
      ->type_name("LEVEL")
      ->check(CLI::Range(0, 9).description(""));
  AddLogFlags(exporter, options.quiet, options.verbose);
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
  repair->add_option("file", options.file, "The KZD file to repair")->type_name("FILE.kzd")->required();
  repair->add_option("-o,--output", options.output, "The new KZD file")->type_name("OUT.kzd")->required();
  repair->add_flag("--quiet,-q", options.quiet,
                   "No summary; the frames left out are still listed, on standard error");
  AddOverwriteFlags(repair, options.overwrite);
  AddMaxFrameBytes(repair, options.max_frame_bytes);
}

// " (interrupted by SIGTERM)" once a stop signal came, else "".
std::string StopNote() {
  const int signal = kzd_tool::StopSignal();
  return signal == 0 ? "" : " (interrupted by " + kzd_tool::SignalName(signal) + ")";
}

// Output that never reached standard output is a failure like any other:
// a full disk must not leave a truncated listing and a success, and a
// reader that stalled must not hide the stop signal that gave up on it.
int FinishStandardOutput(int status) {
  const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  const int flush_errno = errno;
  if (std::fclose(stdout) != 0 || !flushed) {
    std::fprintf(stderr, "kzd: cannot write standard output: %s%s\n",
                 std::strerror(flushed ? errno : flush_errno), StopNote().c_str());
    if (kzd_tool::StopSignal() != 0) {
      return 128 + kzd_tool::StopSignal();
    }
    return status == 0 ? kzd_tool::kExitFailure : status;
  }
  return status;
}

void AddHelp(CLI::App& app, std::string& command) {
  CLI::App* help = app.add_subcommand("help", "Show the options of the tool or of one command");
  help->add_option("command", command, "The command to explain")->type_name("COMMAND");
}

// The help of `name`, or of the whole tool when it is empty.
int PrintHelp(const CLI::App& app, const std::string& name) {
  if (name.empty()) {
    // App::help() would explain the command in use: help itself.
    std::fputs(app.get_formatter()->make_help(&app, "kzd", CLI::AppFormatMode::Normal).c_str(), stdout);
    return 0;
  }
  const std::string problem = kzd_tool::UnknownCommandProblem(app, name);
  if (!problem.empty()) {
    std::fprintf(stderr, "kzd help: %s\n%s\n", problem.c_str(),
                 kzd_tool::UsageLine(*app.get_subcommand("help")).c_str());
    return kzd_tool::kExitUsage;
  }
  std::fputs(app.get_subcommand(name)->help().c_str(), stdout);
  return 0;
}

// A wrong command line: what is wrong, the synopsis, where the rest is.
int ReportUsage(const CLI::App& command, const std::string& problem) {
  const bool whole_tool = command.get_parent() == nullptr;
  const std::string name = whole_tool ? "kzd" : "kzd " + command.get_name();
  std::fprintf(stderr, "%s: %s\n%s\nRun 'kzd help%s' for every option.\n", name.c_str(), problem.c_str(),
               kzd_tool::UsageLine(command).c_str(), whole_tool ? "" : (" " + command.get_name()).c_str());
  return kzd_tool::kExitUsage;
}

// The command the parser had reached: the last one it entered.
const CLI::App& CommandInUse(const CLI::App& app) {
  const std::vector<CLI::App*> used = app.get_subcommands();
  return used.empty() ? app : *used.back();
}

kzd_tool::LibraryLog LibraryLogOf(bool quiet, bool verbose) {
  if (quiet) {
    return kzd_tool::LibraryLog::kNone;
  }
  return verbose ? kzd_tool::LibraryLog::kAll : kzd_tool::LibraryLog::kErrors;
}

int Run(const CLI::App& app, const kzd_tool::WriteOptions& write, const kzd_tool::InfoOptions& info,
        const kzd_tool::ExportOptions& exporter, const kzd_tool::RepairOptions& repair,
        const std::string& help_topic) {
  const CLI::App& command = CommandInUse(app);
  try {
    // From here on a stop signal ends every command in an orderly way: an
    // output is closed (a KZD file keeps its frames) and the status is 128 + N.
    kzd_tool::CatchStopSignals();
    if (app.got_subcommand("help")) {
      return PrintHelp(app, help_topic);
    }
    if (app.got_subcommand("write")) {
      kzd_tool::SetLibraryLog(LibraryLogOf(write.quiet, write.verbose));
      return kzd_tool::RunWrite(write);
    }
    if (app.got_subcommand("info")) {
      return kzd_tool::RunInfo(info);
    }
    if (app.got_subcommand("repair")) {
      return kzd_tool::RunRepair(repair);
    }
    kzd_tool::SetLibraryLog(LibraryLogOf(exporter.quiet, exporter.verbose));
    return kzd_tool::RunExport(exporter);
  } catch (const kzd_tool::UsageError& e) {
    return ReportUsage(command, e.what());
  } catch (const kzd_tool::Interrupted& e) {
    std::fprintf(stderr, "kzd: %s\n", e.what());
    return e.exit_status();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "kzd: out of memory\n");
    return kzd_tool::kExitFailure;
  } catch (const std::exception& e) {
    // An open or a write that a stop signal cut short (a pipe nobody opens
    // or reads) fails because of the signal, and is reported as stopped by it.
    std::fprintf(stderr, "kzd: %s%s\n", e.what(), StopNote().c_str());
    return kzd_tool::StopSignal() != 0 ? 128 + kzd_tool::StopSignal() : kzd_tool::kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kzd: write KZD video files through the WirloKZD plug-in, inspect, export and repair them"};
  app.formatter(std::make_shared<kzd_tool::UsageFormatter>());
  app.footer(std::string("Run 'kzd help COMMAND' for a command's options.\n") + kExitCodes);
  app.set_version_flag("--version,-V", "kzd " KZD_VERSION);
  app.require_subcommand(1);
  kzd_tool::WriteOptions write;
  kzd_tool::InfoOptions info;
  kzd_tool::ExportOptions exporter;
  std::string help_topic;
  AddWrite(app, write);
  AddInfo(app, info);
  AddExport(app, exporter);
  kzd_tool::RepairOptions repair;
  AddRepair(app, repair);
  AddHelp(app, help_topic);

  const std::string problem = kzd_tool::UnknownCommandProblem(app, argc > 1 ? argv[1] : "");
  if (!problem.empty()) {
    return ReportUsage(app, problem);
  }
  // Before the parser, which would take -hide_banner for -h and print help.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string single_dash = kzd_tool::SingleDashWordProblem(app, arguments);
  if (!single_dash.empty()) {
    return ReportUsage(kzd_tool::NamedCommand(app, arguments), single_dash);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return FinishStandardOutput(app.exit(e));  // --help and --version are output too
  } catch (const CLI::ParseError& e) {
    const CLI::App& command = CommandInUse(app);
    return ReportUsage(command, kzd_tool::DescribeParseError(command, e));
  }

  // A file-size limit then fails a write with EFBIG, and a reader of a pipe
  // that goes away one with EPIPE, each reported with its reason and exit
  // 1, instead of killing the process with its output half written.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  kzd_tool::MakeStandardOutputStoppable();
  return FinishStandardOutput(Run(app, write, info, exporter, repair, help_topic));
}
