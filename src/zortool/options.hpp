// A command's options and operands, parsed from a table that also gives the
// help text, the way Unix commands take them: "-o DIR", "-oDIR", "--output
// DIR", "--output=DIR", flags bundled ("-qj2"), options anywhere among the
// operands, and "--" before operands that start with '-'. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zor2wav::tool {

struct option_spec {
  char short_name;              // '\0' when it has none
  std::string_view long_name;   // without the dashes; the key of its value
  std::string_view value_name;  // empty for a flag
  std::string_view help;
};

struct command_spec {
  std::string_view name;
  std::string_view operands;  // as the synopsis shows them, "PATH..."
  std::string_view summary;   // one line
  std::span<const option_spec> options;
  std::size_t min_operands;
  std::size_t max_operands;
  std::string_view details;  // paragraphs for the command's help
};

struct parsed_arguments {
  std::vector<std::pair<std::string_view, std::string>> options;  // long name, value ("" for a flag)
  std::vector<std::string> operands;
  bool help = false;  // -h or --help, which every command takes

  bool has(std::string_view long_name) const;
  // The last value given for the option.
  std::optional<std::string> value(std::string_view long_name) const;
};

// The arguments after the command's name, or what is wrong with them, in
// a few words ("unknown option '--x'").
struct parse_result {
  std::optional<parsed_arguments> arguments;
  std::string error;
};
parse_result parse_arguments(const command_spec& command, std::span<const std::string> args);

// text in single quotes, as the usage errors show an argument: 'x'.
std::string quoted_argument(std::string_view text);

// The command's help: its synopsis, summary, options and details.
std::string command_help(std::string_view program, const command_spec& command);

// "zortool list [--json] PATH...": the synopsis line.
std::string command_synopsis(std::string_view program, const command_spec& command);

}  // namespace zor2wav::tool
