// The one-line synopsis of each command, shown by --help and after every
// complaint about a command line, so that the fix is in sight.
#ifndef KZD_TOOL_USAGE_H
#define KZD_TOOL_USAGE_H

#include <CLI/CLI.hpp>
#include <string>

namespace kzd_tool {

// "Usage: kzd write OUT.kzd [INPUT] [options]" for `app`, the whole tool or one
// of its commands.
std::string UsageLine(const CLI::App& app);

// CLI11's help with kzd's synopsis in place of the generated one.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override;
  // An option whose value names already list its values ("--raw WxH FILE")
  // is shown without CLI11's count of them ("x 2").
  std::string make_option_opts(const CLI::Option* option) const override;
};

}  // namespace kzd_tool

#endif  // KZD_TOOL_USAGE_H
