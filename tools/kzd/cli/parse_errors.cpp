#include "cli/parse_errors.h"

#include <algorithm>
#include <cctype>

#include "cli/suggest.h"

namespace kzd_tool {
namespace {

std::string After(const std::string& text, const std::string& marker) {
  const std::size_t at = text.find(marker);
  return at == std::string::npos ? "" : text.substr(at + marker.size());
}

std::string Before(const std::string& text, const std::string& marker) {
  return text.substr(0, text.find(marker));
}

// Every spelling of every option of `command`, dashes included.
std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      names.push_back("--" + name);
    }
    for (const std::string& name : option->get_snames()) {
      names.push_back("-" + name);
    }
  }
  return names;
}

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands({})) {
    names.push_back(command->get_name());
  }
  return names;
}

std::string Joined(const std::vector<std::string>& words, const std::string& last_separator) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == words.size() ? last_separator : ", ") + words[i];
  }
  return text;
}

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& known) {
  const std::string match = ClosestMatch(typed, known);
  return match.empty() ? "" : "; did you mean " + match + "?";
}

// An option's description as part of a sentence.
std::string Described(const CLI::Option& option) {
  std::string text = option.get_description();
  if (!text.empty()) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

std::string Missing(const CLI::App& command, const std::string& name) {
  if (name == "A subcommand") {
    return "no command given: the commands are " + Joined(CommandNames(command), " and ");
  }
  const CLI::Option* option = command.get_option_no_throw(name);
  return "missing " + name + (option != nullptr ? ": " + Described(*option) : "");
}

// The parser says "--raw: At least 2 required but received 1" or "Expected
// exactly 2 arguments to --raw, got 1"; kzd says what the option takes.
std::string WrongCount(const CLI::App& command, const std::string& message) {
  const std::string after_to = After(message, " arguments to ");
  const std::string name = after_to.empty() ? Before(message, ":") : Before(after_to, ",");
  const CLI::Option* option = command.get_option_no_throw(name);
  if (option == nullptr) {
    return message;
  }
  return name + " takes " + option->get_type_name() + ": " + Described(*option);
}

std::string Unexpected(const CLI::App& command, const std::string& message) {
  std::string arguments = After(message, "expected: ");
  std::vector<std::string> problems;
  // The parser lists them separated by spaces; a name with a space in it
  // is reported whole enough to be recognised.
  for (std::size_t start = 0; start < arguments.size();) {
    const std::size_t end = std::min(arguments.find(' ', start), arguments.size());
    const std::string argument = arguments.substr(start, end - start);
    start = end + 1;
    if (argument.size() > 1 && argument[0] == '-') {
      const std::string name = Before(argument, "=");
      problems.push_back("unknown option " + name + DidYouMean(name, OptionNames(command)));
    } else {
      problems.push_back("unexpected argument '" + argument + "'");
    }
  }
  std::string text;
  for (const std::string& problem : problems) {
    text += (text.empty() ? "" : "; ") + problem;
  }
  return text;
}

}  // namespace

std::string DescribeParseError(const CLI::App& command, const CLI::Error& error) {
  // A mistyped option is what went wrong, whatever the parser tripped over
  // after it: the argument that followed it, its value, may have been taken
  // for an input and clash with another.
  std::string unknown;
  for (const std::string& argument : command.remaining()) {
    if (argument.size() > 1 && argument[0] == '-') {
      const std::string name = Before(argument, "=");
      unknown += (unknown.empty() ? "unknown option " : "; unknown option ") + name +
                 DidYouMean(name, OptionNames(command));
    }
  }
  if (!unknown.empty()) {
    return unknown;
  }
  // Told apart by type: the name CLI11 gives an error can be the command's.
  const std::string message = error.what();
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    return Missing(command, Before(message, " is required"));
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    return WrongCount(command, message);
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    return Unexpected(command, message);
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    return Before(message, " excludes ") + " and " + After(message, " excludes ") +
           " cannot be given together";
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    // "Could not convert: --frames = abc" or "The value abc is not an allowed value for --frames".
    const std::string converted = After(message, "Could not convert: ");
    const std::string name = converted.empty() ? After(message, " value for ") : Before(converted, " = ");
    const std::string value =
        converted.empty() ? Before(After(message, "The value "), " is not") : After(converted, " = ");
    return name + ": '" + value + "' is not a whole number";
  }
  return message;
}

std::string UnknownCommandProblem(const CLI::App& app, const std::string& first) {
  const std::vector<std::string> commands = CommandNames(app);
  if (first.empty() || std::find(commands.begin(), commands.end(), first) != commands.end()) {
    return "";
  }
  if (first[0] == '-') {
    const std::vector<std::string> options = OptionNames(app);
    if (std::find(options.begin(), options.end(), Before(first, "=")) != options.end()) {
      return "";
    }
    return "unknown option " + first + DidYouMean(first, options);
  }
  return "unknown command '" + first + "'" + DidYouMean(first, commands) + "; the commands are " +
         Joined(commands, " and ");
}

const CLI::App& NamedCommand(const CLI::App& app, const std::vector<std::string>& arguments) {
  for (const CLI::App* command : app.get_subcommands({})) {
    if (!arguments.empty() && command->get_name() == arguments[0]) {
      return *command;
    }
  }
  return app;
}

// Whether every letter after the dash is a one-letter flag of `command`
// (-qy for -q -y), as getopt lets flags run together.
bool GroupedFlags(const CLI::App& command, const std::string& argument) {
  for (std::size_t i = 1; i < argument.size(); ++i) {
    const std::string letter(1, argument[i]);
    const std::vector<const CLI::Option*> options = command.get_options();
    const bool is_flag = std::any_of(options.begin(), options.end(), [&](const CLI::Option* option) {
      const std::vector<std::string>& short_names = option->get_snames();
      return option->get_expected_max() == 0 &&
             std::find(short_names.begin(), short_names.end(), letter) != short_names.end();
    });
    if (!is_flag) {
      return false;
    }
  }
  return true;
}

std::string SingleDashWordProblem(const CLI::App& app, const std::vector<std::string>& arguments) {
  const CLI::App& command = NamedCommand(app, arguments);
  for (const std::string& argument : arguments) {
    if (argument == "--") {
      break;
    }
    if (argument.size() > 2 && argument[0] == '-' && std::isalpha(static_cast<unsigned char>(argument[1])) &&
        !GroupedFlags(command, argument)) {
      const std::string name = Before(argument, "=");
      return "unknown option " + name + DidYouMean(name, OptionNames(command)) +
             " (kzd's options are one letter after one dash, or words after two: -q, --quiet)";
    }
  }
  return "";
}

CLI::Validator AtLeast(long long least) {
  return CLI::Validator(
      [least](std::string& text) -> std::string {
        try {
          std::size_t used = 0;
          if (std::stoll(text, &used) >= least && used == text.size()) {
            return "";
          }
        } catch (const std::exception&) {
          // Not a number at all: the same message.
        }
        return "'" + text + "' is not a whole number of at least " + std::to_string(least);
      },
      "");
}

CLI::Validator CountNotRange(const std::string& range_option) {
  return CLI::Validator(
      [range_option](std::string& text) -> std::string {
        const std::size_t dash = text.find('-');
        if (dash == std::string::npos || dash == 0) {
          return "";
        }
        return "'" + text + "' is a range, not a count of frames; frames " + text + " are chosen with " +
               range_option + " " + text;
      },
      "");
}

CLI::Validator OneOf(const std::vector<std::string>& values) {
  return CLI::Validator(
      [values](std::string& text) -> std::string {
        return std::find(values.begin(), values.end(), text) != values.end()
                   ? ""
                   : "'" + text + "' is not one of " + Joined(values, " or ");
      },
      "");
}

}  // namespace kzd_tool
