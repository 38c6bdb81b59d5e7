/*
 * Runs the zortool command line. run prepares the process and hands the arguments to run_command;
 * afterwards it honours a stop request and, for a console window opened only for this run, waits
 * for Enter. run_command answers help and version itself and looks the first argument up in the
 * commands table. It then parses the remaining arguments against that command's options and passes
 * the result to run_parsed, which builds the settings for the matching run_* function. Arguments
 * that name no command but are all existing paths are extracted beside their containers.
 * Command-line mistakes go through usage_error and return exit_usage.
 */
#include "zortool/zortool.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string_view>
#include <system_error>

#include "process/process_setup.hpp"
#include "zor2wav.h"
#include "zortool/commands.hpp"
#include "zortool/messages.hpp"
#include "zortool/options.hpp"
#include "zortool/platform.hpp"
#include "zortool/text.hpp"

namespace zor2wav::tool {
namespace {

namespace fs = std::filesystem;

// Each option_spec holds a short letter ('\0' for none), the long name, the value's placeholder
// (empty for a flag) and help text; run_parsed asks for options by the long name.
constexpr std::array<option_spec, 1> list_options{{
    {'\0', "json", "", "one JSON document instead of tables"},
}};

// -j is range-checked and -s parsed by parse_selection in run_parsed, not at parse time.
constexpr std::array<option_spec, 5> extract_options{{
    {'o', "output", "DIR", "where the containers' folders go (default: .)"},
    {'s', "streams", "STREAMS", "only these: indexes, ranges (3-7), names"},
    {'j', "jobs", "N", "N containers at once (default: processors)"},
    {'\0', "no-clobber", "", "leave existing files alone, and say so"},
    {'q', "quiet", "", "print nothing but errors"},
}};

// The two numbers after the options are the fewest and most operands; SIZE_MAX leaves the upper
// count open.
constexpr command_spec list_command{
    "list", "PATH...", "List the streams of each container without decoding them.", list_options, 1,
    SIZE_MAX,
    "A PATH that is a folder means every file below it whose name ends in _ZOR.DAT,\n"
    "in sorted order. Each container shows its streams: index, the file name that\n"
    "extract writes, channels, sample rate, sample frames, duration and payload\n"
    "bytes; a stream the converter refuses says why, and a last line tells of\n"
    "bytes after the last stream or a stream cut short.\n"};

constexpr command_spec extract_command{
    "extract", "PATH...", "Write the streams of each container as WAV files.", extract_options, 1,
    SIZE_MAX,
    "Each container's files go to DIR/STEM/, STEM being the container's file name\n"
    "without its extension (x_ZOR.DAT gives x_ZOR); for a folder given as PATH the\n"
    "containers' paths below it are kept under DIR. The files are the converter's,\n"
    "byte for byte. A name that cannot be a file here gets '_' in place of each\n"
    "bad character; when two streams come to one name, the later one gets _1\n"
    "(then _2, ...) before .wav. Files from before the run are replaced.\n"};

// No options ({}) and exactly two operands, which run_parsed relies on when it reads operands[0]
// and operands[1] unchecked.
constexpr command_spec cat_command{
    "cat", "CONTAINER STREAM",
    "Write one stream (index or exact name) as a WAV file to standard output.", {}, 2, 2,
    "The header holds the exact sizes, so a pipe gets a valid file:\n"
    "  zortool cat x_ZOR.DAT 3 | ffmpeg -i - out.flac\n"};

constexpr std::array<option_spec, 2> replace_options{{
    {'o', "output", "OUT", "the new container"},
    {'\0', "in-place", "", "replace CONTAINER itself (or allow OUT to be it)"},
}};

constexpr std::array<option_spec, 2> pack_options{{
    {'o', "output", "OUT", "the new container"},
    {'n', "name", "NAME", "the next stream's name (once per WAV, in order)"},
}};

// Exactly three operands, so run_parsed can index operands[0] to operands[2] directly.
constexpr command_spec replace_command{
    "replace", "CONTAINER STREAM WAV",
    "Write a copy of a container with one stream (index or exact name) encoded from a WAV.", replace_options, 3, 3,
    "Every other byte stays as it was: the stream's header keeps all but its channel\n"
    "length, channel count and sample rate, which follow the WAV; the header bytes\n"
    "the format leaves unread are kept, unknown as they are. Prints the old and new\n"
    "duration, channels and rate, and the SNR of the encoding. The converter carries\n"
    "decoder history from stream to stream: later streams that share the stream's\n"
    "history slot may begin differently, and zortool says by how much. A game that\n"
    "keeps other facts about its sounds elsewhere (lengths, loop points) may need\n"
    "those changed too. OUT may not be CONTAINER unless --in-place is given.\n"
    "The WAV must be 16-bit PCM, mono or stereo; a stream holds whole frames of 28\n"
    "samples, so silence fills up the last one. OUT is written to a temporary file\n"
    "beside it, then renamed.\n"};

constexpr command_spec pack_command{
    "pack", "WAV...", "Write a new container with one stream per WAV, in the order given.", pack_options, 1,
    SIZE_MAX,
    "Each stream is named after its WAV file without the extension, or by --name;\n"
    "names are cut to 16 bytes, with a warning. Header bytes the format leaves\n"
    "unread are zero. No file is written when any WAV is refused. The WAV files\n"
    "must be 16-bit PCM, mono or stereo, as for replace.\n"};

// Sets the order in which general_help lists the commands. run_parsed tells commands apart by the
// address of these specs, so a spec must be used through this table, never copied.
constexpr std::array<const command_spec*, 5> commands{&list_command, &extract_command, &cat_command,
                                                      &replace_command, &pack_command};

std::string general_help() {
  std::string help =
      "Usage: zortool COMMAND [OPTION]... ARGUMENT...\n"
      "List, extract, pipe, replace and pack the streams of sound containers (*_ZOR.DAT).\n\nCommands:\n";
  for (const command_spec* command : commands) {
    help.append("  ").append(command_synopsis(program_name, *command)).append("\n      ");
    help.append(command->summary).append("\n");
  }
  help +=
      "  zortool help COMMAND, zortool -h COMMAND\n      Show the options of a command.\n"
      "  zortool --help, zortool --version\n      Show this help, or the version.\n"
      "  zortool PATH...\n"
      "      Without a command, every PATH being a file or a folder: extract each\n"
      "      container into a folder beside it (what dropping files on zortool does).\n\n"
      "Paths are taken as typed, relative to the current folder. Messages go to\n"
      "standard error. Exit status: 0 all went well, 1 something failed (the rest was\n"
      "done), 2 the command line was wrong.\n";
  return help;
}

int usage_error(std::string_view subject, std::string_view problem, std::string_view help_command) {
  // An empty help_command points at the general help; for "list" the problem gets "(see 'zortool
  // list --help')" appended.
  const std::string hint = help_command.empty() ? "zortool --help" : "zortool " + std::string(help_command) + " --help";
  write_text(stderr, message_line(subject, std::string(problem) + " (see '" + hint + "')"));
  return exit_usage;
}

// Each operand goes through path_of, so its bytes are read as UTF-8.
std::vector<fs::path> paths_of(const std::vector<std::string>& operands) {
  std::vector<fs::path> paths;
  for (const std::string& operand : operands) {
    paths.push_back(path_of(operand));
  }
  return paths;
}

int run_parsed(const command_spec& command, const parsed_arguments& parsed) {
  // Dispatch compares addresses. Any spec not matched below falls through to extract, which is the
  // one command left in the table.
  if (&command == &list_command) {
    return run_list(paths_of(parsed.operands), parsed.has("json"));
  }
  if (&command == &cat_command) {
    // The stream operand stays text, since it may be an index or an exact name.
    return run_cat(path_of(parsed.operands[0]), parsed.operands[1]);
  }
  if (&command == &replace_command) {
    replace_settings settings{path_of(parsed.operands[0]), parsed.operands[1], path_of(parsed.operands[2]),
                              path_of(parsed.value("output").value_or("")), parsed.has("in-place")};
    if (settings.output.empty() && !settings.in_place) {
      return usage_error(command.name, "-o OUT or --in-place is needed", command.name);
    }
    return run_replace(settings);
  }
  if (&command == &pack_command) {
    pack_settings settings{paths_of(parsed.operands), path_of(parsed.value("output").value_or("")), {}};
    // Walks all parsed options in order, so the nth --name goes to the nth WAV.
    for (const auto& [option, value] : parsed.options) {
      if (option == "name") {
        settings.names.push_back(value);
      }
    }
    if (settings.output.empty()) {
      return usage_error(command.name, "-o OUT is needed", command.name);
    }
    // Fewer names than WAVs is allowed.
    if (settings.names.size() > settings.wavs.size()) {
      return usage_error(command.name, "more --name than WAV files", command.name);
    }
    return run_pack(settings);
  }
  extract_settings settings;
  settings.paths = paths_of(parsed.operands);
  settings.output_dir = path_of(parsed.value("output").value_or(""));
  settings.no_clobber = parsed.has("no-clobber");
  settings.quiet = parsed.has("quiet");
  // processor_count is the default; a valid -j below replaces it.
  settings.jobs = processor_count();
  if (const std::optional<std::string> jobs = parsed.value("jobs")) {
    const std::optional<std::uint64_t> count = parse_index(*jobs);
    // A non-number, 0 and anything above 1024 are all refused: "-j 2000" is a usage error.
    if (!count || *count == 0 || *count > 1024) {
      return usage_error(command.name, "-j wants a number from 1 to 1024, not " + quoted_argument(*jobs), command.name);
    }
    settings.jobs = static_cast<unsigned>(*count);
  }
  if (const std::optional<std::string> streams = parsed.value("streams")) {
    std::string problem;
    // parse_selection fills problem only when it fails.
    std::optional<stream_selection> selection = parse_selection(*streams, problem);
    if (!selection) {
      return usage_error(command.name, problem, command.name);
    }
    settings.selection = std::move(*selection);
  }
  return run_extract(settings);
}

int run_command(const std::vector<std::string>& args, bool& dropped) {
  if (args.empty()) {
    // A window opened by a double click shows everything; a shell gets the
    // conventional hint.
    write_text(stderr, console_is_for_this_run_alone()
                           ? general_help()
                           : "Usage: zortool COMMAND [OPTION]... ARGUMENT...\n"
                             "Try 'zortool --help' for more information.\n");
    return exit_usage;
  }
  const std::string& first = args[0];
  // "-h", "--help" and "help" are treated alike, both alone and before a command name.
  const bool asks_help = first == "--help" || first == "-h" || first == "help";
  if (asks_help && args.size() == 1) {
    write_text(stdout, general_help());
    return exit_ok;
  }
  if (first == "--version" || first == "-V") {
    write_text(stdout, std::string(program_name) + " " + zor2wav_version() + "\n");
    return exit_ok;
  }
  const auto command_named = [](std::string_view name) {
    // The projection compares each spec's name with the given name; the result is nullptr when
    // none matches.
    const auto found = std::ranges::find(commands, name, &command_spec::name);
    return found == commands.end() ? nullptr : *found;
  };
  // "help list", "-h list" and "--help list" as "list --help".
  if (asks_help) {
    // args.size() is at least 2 here, since a lone help request was answered above.
    if (args.size() > 2) {
      return usage_error(first, "too many arguments (" + quoted_argument(args[2]) + ")", "");
    }
    const command_spec* command = command_named(args[1]);
    if (command == nullptr) {
      return usage_error(first, "no command " + quoted_argument(args[1]), "");
    }
    write_text(stdout, command_help(program_name, *command));
    return exit_ok;
  }
  if (const command_spec* command = command_named(first)) {
    // subspan(1) drops the command name, so only its arguments are parsed.
    const parse_result parsed = parse_arguments(*command, std::span(args).subspan(1));
    if (!parsed.arguments) {
      return usage_error(command->name, parsed.error, command->name);
    }
    // A parsed --help takes precedence: the command's help is printed and nothing runs.
    if (parsed.arguments->help) {
      write_text(stdout, command_help(program_name, *command));
      return exit_ok;
    }
    return run_parsed(*command, *parsed.arguments);
  }
  // Checked before the file test, so "-x" is reported as an unknown option, not a missing file.
  if (first.starts_with("-")) {
    return usage_error("", "unknown option " + quoted_argument(first), "");
  }
  // Files and folders dropped on the program: each container into a folder
  // beside it. Otherwise the first argument that is no file is named.
  const auto missing = std::ranges::find_if(args, [](const std::string& arg) {
    // The error_code overload does not throw; a path whose existence cannot be checked counts as
    // missing.
    std::error_code error;
    return arg.starts_with("-") || !fs::exists(path_of(arg), error);
  });
  if (missing == args.end()) {
    // Tells run that this run came from dropped files, so it may keep the window open.
    dropped = true;
    extract_settings settings;
    settings.paths = paths_of(args);
    // beside_containers replaces output_dir: each container's folder is made next to it.
    settings.beside_containers = true;
    settings.jobs = processor_count();
    return run_extract(settings);
  }
  // An argument starting with '-' mixed among paths is named as an option; otherwise it is named
  // as neither command nor file.
  return usage_error("", (missing->starts_with("-") ? "unknown option " : "no command or file ") + quoted_argument(*missing), "");
}

}  // namespace

int run(const std::vector<std::string>& args) {
  // Runs before any command, so the process is set up before the first file is touched.
  prepare_process();
  bool dropped = false;
  const int status = run_command(args, dropped);
  // Checked only once run_command has returned, so the command ends its work first;
  // end_as_requested then ends the process instead of returning status.
  if (stop_requested()) {
    end_as_requested();  // after the file being written was removed
  }
  // A console window opened for this run alone closes with it: keep it
  // until its text was read.
  if ((dropped || args.empty()) && console_is_for_this_run_alone()) {
    write_text(stderr, "Press Enter to close this window.");
    // Waits for a newline; EOF, as from a closed standard input, also ends the wait.
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
  }
  return status;
}

}  // namespace zor2wav::tool
