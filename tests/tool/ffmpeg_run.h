// ffmpeg's command-line tools as the tests use them: to make inputs at test
// time and to say what ffmpeg itself makes of a file.
#ifndef WIRLO_TESTS_TOOL_FFMPEG_RUN_H
#define WIRLO_TESTS_TOOL_FFMPEG_RUN_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kzd_test {

// Runs ffmpeg quietly, replacing its outputs; a result for the caller's own check.
::testing::AssertionResult Ffmpeg(std::vector<std::string> args);
// Makes `output` from ffmpeg's test pattern `pattern` ("testsrc2=s=64x48:r=25:d=1"),
// encoded with `args`.
::testing::AssertionResult FfmpegPattern(const std::string& pattern, const std::vector<std::string>& args,
                                         const std::string& output);
// ffprobe's values for the first video stream's `entries`, comma-separated;
// a failure is added when ffprobe cannot read the file.
std::string Probe(const std::string& path, const std::string& entries);

}  // namespace kzd_test

#endif  // WIRLO_TESTS_TOOL_FFMPEG_RUN_H
