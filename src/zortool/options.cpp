/*
 * Parses a command's arguments against its option_spec table, and renders the same table as a
 * synopsis and a help text. parse_arguments walks the words once and stores every option under its
 * long name, in the order given, so value returns the last one given and has finds any. -h and
 * --help come from a built-in spec that commands do not list. They set help, which also skips the
 * operand-count checks. command_help lists the table's options and then help, with the
 * descriptions aligned after the widest label.
 */
#include "zortool/options.hpp"

#include <algorithm>

namespace zor2wav::tool {
namespace {

// Not in any command's table: parse_arguments and command_help add it themselves.
constexpr option_spec help_option{'h', "help", "", "show this help and exit"};

const option_spec* find_short(const command_spec& command, char name) {
  const auto found = std::ranges::find(command.options, name, &option_spec::short_name);
  return found == command.options.end() ? nullptr : &*found;
}

const option_spec* find_long(const command_spec& command, std::string_view name) {
  const auto found = std::ranges::find(command.options, name, &option_spec::long_name);
  return found == command.options.end() ? nullptr : &*found;
}

// "-o DIR, --output=DIR" as the help shows an option.
std::string option_label(const option_spec& option) {
  std::string label;
  // An option with no short form shows as its long form alone, e.g. "--json".
  if (option.short_name != '\0') {
    label.append("-").append(1, option.short_name);
    if (!option.value_name.empty()) {
      label.append(" ").append(option.value_name);
    }
    label += ", ";
  }
  label.append("--").append(option.long_name);
  if (!option.value_name.empty()) {
    label.append("=").append(option.value_name);
  }
  return label;
}

}  // namespace

std::string quoted_argument(std::string_view text) { return std::string(1, '\'').append(text).append("'"); }

// Parsing stores the spec's long_name for either spelling, so "-o" and "--output" both count as
// "output".
bool parsed_arguments::has(std::string_view long_name) const {
  return std::ranges::find(options, long_name, &std::pair<std::string_view, std::string>::first) !=
         options.end();
}

// Scans every pair and keeps the last match, so "-o a -o b" gives "b"; a flag that was given
// yields "" rather than nullopt.
std::optional<std::string> parsed_arguments::value(std::string_view long_name) const {
  std::optional<std::string> last;
  for (const auto& [name, value] : options) {
    if (name == long_name) {
      last = value;
    }
  }
  return last;
}

parse_result parse_arguments(const command_spec& command, std::span<const std::string> args) {
  parsed_arguments parsed;
  const auto fail = [](std::string error) { return parse_result{std::nullopt, std::move(error)}; };
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A word shorter than 2 characters or not starting with '-' is an operand, so "-" alone is
    // one; after "--", every word is one.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      // The name is the text between "--" and the first '=': "--output=a=b" gives the name
      // "output" and the value "a=b".
      const std::string_view name = std::string_view(arg).substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      if (name == help_option.long_name) {
        parsed.help = true;
        continue;
      }
      const option_spec* option = find_long(command, name);
      if (option == nullptr) {
        // With no '=', substr(0, npos) quotes the whole word; otherwise the value is left out of
        // the message.
        return fail("unknown option " + quoted_argument(arg.substr(0, equals)));
      }
      if (option->value_name.empty()) {
        if (equals != std::string::npos) {
          return fail("option " + quoted_argument("--" + std::string(name)) + " takes no value");
        }
        parsed.options.emplace_back(option->long_name, "");
      } else if (equals != std::string::npos) {
        parsed.options.emplace_back(option->long_name, arg.substr(equals + 1));
      } else if (i + 1 < args.size()) {
        parsed.options.emplace_back(option->long_name, args[++i]);
      } else {
        return fail("option " + quoted_argument(arg) + " needs a value (" + std::string(option->value_name) + ")");
      }
    } else {
      // Bundled short options: flags, then at most one that takes the rest
      // of the word, or the next word, as its value.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        // Help may sit inside a bundle: "-qh" sets q and help.
        if (arg[k] == help_option.short_name) {
          parsed.help = true;
          continue;
        }
        const option_spec* option = find_short(command, arg[k]);
        if (option == nullptr) {
          return fail("unknown option " + quoted_argument(std::string("-") + arg[k]));
        }
        if (option->value_name.empty()) {
          parsed.options.emplace_back(option->long_name, "");
          continue;
        }
        // The rest of the word is the value: "-qoDIR" gives q as a flag and o as "DIR". The break
        // below then ends the word, whose letters are used up.
        if (k + 1 < arg.size()) {
          parsed.options.emplace_back(option->long_name, arg.substr(k + 1));
        } else if (i + 1 < args.size()) {
          parsed.options.emplace_back(option->long_name, args[++i]);
        } else {
          return fail("option " + quoted_argument(std::string("-") + arg[k]) + " needs a value (" +
                      std::string(option->value_name) + ")");
        }
        break;
      }
    }
  }
  // Help skips the operand counts, so "cmd -h" works even for a command that needs operands.
  if (!parsed.help) {
    if (parsed.operands.size() < command.min_operands) {
      return fail("missing " + std::string(command.operands));
    }
    if (parsed.operands.size() > command.max_operands) {
      // The first operand past the limit is named: with max_operands 1 and operands a and b, the
      // error quotes 'b'.
      return fail("too many arguments (" + quoted_argument(parsed.operands[command.max_operands]) + ")");
    }
  }
  return {std::move(parsed), {}};
}

std::string command_synopsis(std::string_view program, const command_spec& command) {
  std::string synopsis = std::string(program).append(" ").append(command.name);
  // The short form is preferred: "[-o DIR]" when there is a short name, "[--json]" when there is
  // none.
  for (const option_spec& option : command.options) {
    synopsis += " [";
    if (option.short_name != '\0') {
      synopsis.append("-").append(1, option.short_name);
    } else {
      synopsis.append("--").append(option.long_name);
    }
    if (!option.value_name.empty()) {
      synopsis.append(" ").append(option.value_name);
    }
    synopsis += "]";
  }
  return synopsis.append(" ").append(command.operands);
}

std::string command_help(std::string_view program, const command_spec& command) {
  std::string help = "Usage: " + command_synopsis(program, command) + "\n";
  help.append(command.summary).append("\n");
  if (!command.details.empty()) {
    help.append("\n").append(command.details);
  }
  help += "\nOptions:\n";
  std::vector<const option_spec*> options;
  for (const option_spec& option : command.options) {
    options.push_back(&option);
  }
  options.push_back(&help_option);
  // The widest label sets the column where every description starts.
  std::size_t width = 0;
  for (const option_spec* option : options) {
    width = std::max(width, option_label(*option).size());
  }
  for (const option_spec* option : options) {
    const std::string label = option_label(*option);
    // Each label is padded to width plus 2 characters: with a widest label of 20, a label of 10
    // gets 12 spaces.
    help.append("  ").append(label).append(width - label.size() + 2, ' ').append(option->help).append("\n");
  }
  return help;
}

}  // namespace zor2wav::tool
