// Runs the real zor2wav executable as a child process, as a user would.
// ZOR2WAV_EXE names another build to test (ZORTOOL_EXE the same for zortool)
// and ZOR2WAV_LAUNCHER a command that runs it (an emulator); ZOR2WAV_CRLF=1 says its console lines end in CR LF.
// For a Windows build, ZOR2WAV_SEPARATOR='\' gives its path separator and
// ZOR2WAV_ROOT the drive that maps this machine's "/" (Z: under Wine).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zor2wav::test {

struct run_result {
  int exit_status;     // -1 when a signal ended the child (a time limit, a crash)
  std::string output;  // standard output, with CR LF line ends made LF
  std::string errors;  // standard error, when child_limits::capture_errors asked for it
  int end_signal = 0;  // the signal that ended the child, 0 when it exited
  double seconds_after_signal = 0;  // from child_limits::signal to the child's end
};

// How the parent reads the child's standard output (a pipe).
enum class output_reading {
  to_the_end,
  closed_after_first_line,  // as `| head -1` does
  closed_from_the_start,    // nobody ever reads it
};

// What the child sets up before it starts the program, and what the parent
// does while it runs; the defaults set and do nothing.
struct child_limits {
  unsigned time_limit_seconds = 0;  // SIGALRM ends the child after this long
  std::uint64_t max_file_bytes = 0;  // RLIMIT_FSIZE
  bool file_size_signal_ignored = false;  // SIGXFSZ ignored, else at its default action
  bool unprivileged = false;         // when run as root, become the user nobody first
  bool capture_errors = false;       // standard error into run_result::errors
  std::vector<int> closed_descriptors;  // closed before the program starts, as `<&- >&-` does
  output_reading reading = output_reading::to_the_end;
  int signal = 0;                // sent to the child once its output contains signal_after
  std::string signal_after;
};

std::filesystem::path zor2wav_exe();
std::filesystem::path zortool_exe();

// The command that runs it (ZOR2WAV_LAUNCHER, in words), empty for a native build.
std::vector<std::string> launcher_words();

// The command words that run exe with args: the launcher's first, if any.
std::vector<std::string> program_words(const std::filesystem::path& exe,
                                       const std::vector<std::string>& args);

// Runs exe with args in the working directory cwd (the current one when empty).
run_result run_zor2wav(const std::vector<std::string>& args,
                       const std::filesystem::path& cwd = {},
                       const std::filesystem::path& exe = zor2wav_exe(),
                       const child_limits& limits = {});

// Runs the command words[0] (looked up in PATH) with the rest as arguments,
// as run_zor2wav runs the program.
run_result run_command(std::vector<std::string> words, const std::filesystem::path& cwd = {},
                       const child_limits& limits = {});

// The path separator of the program under test.
char program_separator();

// Whether the program under test is a Windows build (its separator says so).
inline bool windows_build() { return program_separator() == '\\'; }

// Checks that run ended as a request to stop by signal_number ends the
// program: by that signal, or on Windows (Ctrl-C) with status 0xC000013A,
// which Wine passes on as its low byte.
void expect_ended_by_stop(const run_result& run, int signal_number);

// Every file below dir, by its path below it (with '/'), with its bytes.
std::map<std::string, std::vector<std::uint8_t>> files_below(const std::filesystem::path& dir);

// path (absolute) as the program under test spells it: unchanged for a POSIX
// build, "Z:\\tmp\\..." for a Windows build.
std::string program_path(const std::filesystem::path& path);

// The banner every run starts with.
inline const std::string banner = "*_ZOR.DAT to wav Converter ver.0.1.\n\n";

// A fresh directory, removed with everything in it at the end of the test.
struct scratch_dir {
  std::filesystem::path path;
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

}  // namespace zor2wav::test
