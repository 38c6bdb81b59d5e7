/*
 * Runs the command-line converter. run prepares the process, and run_steps prints the banner,
 * moves to the executable's folder and checks the arguments and destination. convert_container
 * then walks the container's streams through the C reader API: it prints one line per stream and
 * writes each stream through convert_stream, which prints progress dots. A stop request ends the
 * walk between streams, and once run_steps returns, run ends the process.
 */
#include "cli/command_line.hpp"

#include <cstdio>
#include <memory>
#include <vector>

#include "messages/messages.hpp"
#include "process/process_setup.hpp"
#include "cli/program_folder.hpp"
#include "io/platform_files.hpp"
#include "wav/wav_writer.hpp"
#include "zor2wav.h"

namespace zor2wav {

void print_usage(const char* program_path) {
  std::printf("Usage : %s file_name [dest_path]\n", program_path);
  std::fputs("  file_name   *_ZOR.DAT.\n", stdout);
  // "output destination" in Shift-JIS, printed as these bytes on every system.
  std::fputs("  dest_path   \x8F\x6F\x97\xCD\x90\xE6.\n", stdout);
}

void set_dir_to_program_folder() {
  const std::optional<std::string> path = executable_path();
  if (!path) {
    return;
  }
  // With a separator, the folder keeps it at its end, for example "/opt/z/zor2wav" becomes
  // "/opt/z/". A bare name leaves the working directory as it was.
  const std::size_t last_separator = path->rfind(path_separator);
  if (last_separator == std::string::npos) {
    return;
  }
  // The folder keeps its trailing separator.
  change_directory(path->substr(0, last_separator + 1));
}

std::optional<std::string> dest_prefix_of(std::string_view dest_path, char separator) {
  if (dest_path.size() > max_dest_path_chars) {
    return std::nullopt;
  }
  // An empty or one-character destination gives an empty prefix, so files go to the working
  // directory. Otherwise "out" becomes "out/" and "out/" stays as it is.
  if (dest_path.size() < 2) {
    return std::string();
  }
  std::string prefix(dest_path);
  if (prefix.back() != separator) {
    prefix += separator;
  }
  return prefix;
}

namespace {

void print_progress_dot() {
  std::fputs(".", stdout);
  std::fflush(stdout);
}

// A message on a line of its own.
void print_line(const std::string& message) { std::printf("%s\n", message.c_str()); }

}  // namespace

bool convert_container(const char* file_name, std::string_view dest_prefix) {
  const std::unique_ptr<zor2wav_reader, decltype(&zor2wav_close)> reader(
      zor2wav_open_file(file_name), &zor2wav_close);
  if (!reader) {
    print_line(error_message(error_kind::cannot_open, file_name));
    return false;
  }
  // Never written over: the container, and each file this run wrote, so
  // that two streams whose names give one file do not lose the first.
  const std::optional<file_identity> container = identity_of(file_name);
  // Grows as convert_stream writes files; it is shared by every stream of this container.
  std::vector<file_identity> written;
  bool all_ok = true;
  zor2wav_stream_info stream{};
  int status = 0;
  // The stop request is checked before each stream is fetched. A status of 0 ends the walk and a
  // negative status is a read error.
  while (!stop_requested() && (status = zor2wav_next_stream(reader.get(), &stream)) > 0) {
    const std::string output_name = output_name_of(stream.index, stream.name);
    std::printf("%s %s bytes", output_name.c_str(), std::to_string(stream.payload_size).c_str());
    const stream_result result = convert_stream(
        reader.get(), stream,
        {dest_prefix, output_name, container, &written,
         {&stop_requested, [](std::size_t) { print_progress_dot(); }}});
    if (const std::optional<std::string> message = stream_error_message(result, stream, file_name)) {
      std::printf("\n%s", message->c_str());
    }
    // A stream that is not converted makes the run fail, but the walk still goes on to the next
    // streams.
    all_ok = result.outcome == stream_outcome::converted && all_ok;
    std::printf("\n");
  }
  // A read error fails the container even when the earlier streams were converted.
  if (status < 0) {
    print_line(error_message(error_kind::cannot_read, file_name));
    return false;
  }
  return all_ok;
}

namespace {

int run_steps(int argc, char** argv) {
  std::fputs("*_ZOR.DAT to wav Converter ver.0.1.\n\n", stdout);
  set_dir_to_program_folder();
  if (argc < 2) {
    // argv[0] may be missing when argc is 0, so a fixed name stands in for it.
    print_usage(argc > 0 && argv[0] != nullptr ? argv[0] : "zor2wav");
    return exit_usage;
  }
  // Without a destination the prefix is empty, so files land in the program's folder chosen above.
  const char* dest_path = argc > 2 ? argv[2] : "";
  const std::optional<std::string> dest_prefix = dest_prefix_of(dest_path, path_separator);
  if (!dest_prefix) {
    print_line(error_message(error_kind::destination_too_long, dest_path));
    return exit_error;
  }
  return convert_container(argv[1], *dest_prefix) ? exit_converted : exit_error;
}

}  // namespace

int run(int argc, char** argv) {
  prepare_process();
  const int status = run_steps(argc, argv);
  if (stop_requested()) {
    end_as_requested();  // after the file being written was removed
  }
  return status;
}

}  // namespace zor2wav
