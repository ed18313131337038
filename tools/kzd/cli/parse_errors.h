// What is wrong with a command line, said in kzd's words rather than the
// parser's, with a "did you mean" where a name was mistyped.
#ifndef KZD_TOOL_PARSE_ERRORS_H
#define KZD_TOOL_PARSE_ERRORS_H

#include <CLI/CLI.hpp>
#include <string>

namespace kzd_tool {

// The problem `error` reports, for `command`: the command whose arguments
// were being read, or the whole tool.
std::string DescribeParseError(const CLI::App& command, const CLI::Error& error);

// Checked before parsing, since the parser would only say that a command is
// missing: why `first`, the first argument, is neither a command of `app`
// nor one of its own options; "" when it is one.
std::string UnknownCommandProblem(const CLI::App& app, const std::string& first);

// The command whose name `arguments` begin with, else `app` itself.
const CLI::App& NamedCommand(const CLI::App& app, const std::vector<std::string>& arguments);
// What is wrong with the first word of `arguments` (argv without the
// program) that starts with one dash and has more than one letter, such as
// ffmpeg's -hide_banner: the parser would take it for one-letter options
// run together (-h -i -d...) and print help. "" when there is none. The
// arguments after "--" are not looked at.
std::string SingleDashWordProblem(const CLI::App& app, const std::vector<std::string>& arguments);

// A validator for an integer option that must be at least `least`.
CLI::Validator AtLeast(long long least);
// A validator for a count that older versions read as a frame range: such
// a range ("2-5") is pointed to `range_option`.
CLI::Validator CountNotRange(const std::string& range_option);
// A validator for an option whose value must be one of `values`.
CLI::Validator OneOf(const std::vector<std::string>& values);

}  // namespace kzd_tool

#endif  // KZD_TOOL_PARSE_ERRORS_H
