#include "cli/usage.h"

#include <map>

namespace kzd_tool {

std::string UsageLine(const CLI::App& app) {
  static const std::map<std::string, std::string> kSynopsis = {
      {"write",
       "kzd write OUT.kzd [VIDEO|- | PNG... | PATTERN | --raw WxH FILE|- | --pattern bars] [options]"},
      {"info", "kzd info FILE.kzd [--list-frames | -v] [--json]"},
      {"export",
       "kzd export FILE.kzd -o OUT [--format y4m|uyvy|png|CONTAINER] [--range A-B] [--frames N] [options]"},
      {"repair", "kzd repair FILE.kzd -o OUT.kzd [options]"},
      {"help", "kzd help [COMMAND]"},
  };
  if (app.get_parent() == nullptr) {
    return "Usage: kzd COMMAND [options]   (kzd help COMMAND for one command's options)";
  }
  const auto known = kSynopsis.find(app.get_name());
  return "Usage: " + (known != kSynopsis.end() ? known->second : "kzd " + app.get_name() + " [options]");
}

std::string UsageFormatter::make_usage(const CLI::App* app, std::string /*name*/) const {
  return UsageLine(*app) + "\n";
}

std::string UsageFormatter::make_option_opts(const CLI::Option* option) const {
  std::string text = CLI::Formatter::make_option_opts(option);
  const std::string count = " x " + std::to_string(option->get_expected());
  const std::size_t at = text.find(count);
  if (option->get_type_name().find(' ') != std::string::npos && at != std::string::npos) {
    text.erase(at, count.size());
  }
  return text;
}

}  // namespace kzd_tool
