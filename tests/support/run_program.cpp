/*
 * Starts the program under test as a forked child whose standard output goes to a pipe and, on
 * request, whose standard error goes to a temporary file. The child applies child_limits between
 * fork and exec. The parent reads the pipe, may send one signal once given text appears or may
 * stop reading early, then waits for the child and turns CR LF into LF. Environment variables
 * choose the executable, a launcher and a Windows build's separator and root.
 */
#include "support/run_program.hpp"

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace zor2wav::test {

std::vector<std::string> launcher_words() {
  std::vector<std::string> words;
  if (const char* launcher = std::getenv("ZOR2WAV_LAUNCHER")) {
    std::istringstream in(launcher);
    // Splits on whitespace with no quoting: "qemu-i386 -L /usr" gives three words.
    for (std::string word; in >> word;) {
      words.push_back(word);
    }
  }
  return words;
}

namespace {

// Windows console programs end lines in CR LF; the tests compare LF text.
// Standard output must end every line so; standard error may hold an
// emulator's own LF lines as well.
std::string lf_only(const std::string& text, bool every_line = true) {
  // Only the exact value "1" turns this on; otherwise the text comes back untouched.
  const char* crlf = std::getenv("ZOR2WAV_CRLF");
  if (crlf == nullptr || std::string(crlf) != "1") {
    return text;
  }
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR right before an LF is dropped and a lone CR is kept: "a\r\nb\n" becomes "a\nb\n", and
    // with every_line set the bare LF at byte 4 is reported.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    if (every_line && text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      ADD_FAILURE() << "a line ends in LF without CR at byte " << i;
    }
    result += text[i];
  }
  return result;
}

// Runs in the forked child, before exec; alarms, ignored signals and
// resource limits all survive the exec.
bool apply_limits(const child_limits& limits, std::FILE* errors) {
  // The temporary file was made before fork, so this descriptor reaches the same file the parent
  // reads later.
  if (errors != nullptr && dup2(fileno(errors), STDERR_FILENO) < 0) {
    return false;
  }
  // Zero means no limit; soft and hard limits are both set, so the program cannot raise them, and
  // SIGXFSZ's action is chosen first.
  if (limits.max_file_bytes > 0) {
    const auto max_bytes = static_cast<rlim_t>(limits.max_file_bytes);
    const rlimit file_size{max_bytes, max_bytes};
    if (std::signal(SIGXFSZ, limits.file_size_signal_ignored ? SIG_IGN : SIG_DFL) == SIG_ERR ||
        setrlimit(RLIMIT_FSIZE, &file_size) != 0) {
      return false;
    }
  }
  // As an interactive shell starts a program; this one may ignore them.
  for (const int stop_signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    if (std::signal(stop_signal, SIG_DFL) == SIG_ERR) {
      return false;
    }
  }
  for (const int descriptor : limits.closed_descriptors) {
    close(descriptor);
  }
  // Permission bits do not stop root; nobody's uid and gid are 65534.
  if (limits.unprivileged && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
    // Any failed call stops the child; groups and gid change before the uid, since after setuid to
    // 65534 they could no longer be changed.
    return false;
  }
  if (limits.time_limit_seconds > 0) {
    // Set last, so setup time does not count; SIGALRM's default action ends the child, which gives
    // end_signal SIGALRM and exit_status -1.
    alarm(limits.time_limit_seconds);
  }
  return true;
}

std::string read_all(std::FILE* file) {
  std::string text;
  if (file == nullptr) {
    return text;
  }
  // The child's writes moved the file offset shared through the inherited descriptor, so the text
  // is read from the start.
  std::rewind(file);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  return text;
}

}  // namespace

char program_separator() {
  const char* separator = std::getenv("ZOR2WAV_SEPARATOR");
  return separator != nullptr && std::string(separator) == "\\" ? '\\' : '/';
}

std::string program_path(const std::filesystem::path& path) {
  std::string spelled = path.string();
  if (program_separator() == '/') {
    return spelled;
  }
  for (char& c : spelled) {
    if (c == '/') c = '\\';
  }
  const char* root = std::getenv("ZOR2WAV_ROOT");
  // For a Windows build, "/tmp/x" with ZOR2WAV_ROOT set to "Z:" becomes "Z:\tmp\x"; when the
  // variable is unset, the root is empty.
  return (root != nullptr ? std::string(root) : std::string()) + spelled;
}

std::filesystem::path zor2wav_exe() {
  const char* exe = std::getenv("ZOR2WAV_EXE");
  return exe != nullptr ? std::filesystem::path(exe) : std::filesystem::path(ZOR2WAV_DEFAULT_EXE);
}

std::filesystem::path zortool_exe() {
  const char* exe = std::getenv("ZORTOOL_EXE");
  return exe != nullptr ? std::filesystem::path(exe) : std::filesystem::path(ZORTOOL_DEFAULT_EXE);
}

std::vector<std::string> program_words(const std::filesystem::path& exe,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> words = launcher_words();
  words.push_back(exe.string());
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

run_result run_zor2wav(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                       const std::filesystem::path& exe, const child_limits& limits) {
  return run_command(program_words(exe, args), cwd, limits);
}

void expect_ended_by_stop(const run_result& run, int signal_number) {
  if (windows_build()) {
    // WEXITSTATUS keeps only the low byte of 0xC000013A, which is 0x3A.
    EXPECT_EQ(run.exit_status, 0x3A) << signal_number;
  } else {
    EXPECT_EQ(run.end_signal, signal_number);
  }
}

std::map<std::string, std::vector<std::uint8_t>> files_below(const std::filesystem::path& dir) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  if (!std::filesystem::exists(dir)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().lexically_relative(dir).generic_string()] =
          std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return files;
}

run_result run_command(std::vector<std::string> words, const std::filesystem::path& cwd,
                       const child_limits& limits) {
  std::vector<char*> argv;
  for (std::string& word : words) {
    // These pointers point into words, which run_command owns by value, so they stay valid until
    // exec in the child.
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> errors(
      limits.capture_errors ? std::tmpfile() : nullptr, &std::fclose);
  const pid_t child = fork();
  // In the child, exit statuses 125, 126 and 127 tell a failed setup, a failed chdir and a failed
  // exec apart.
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (!apply_limits(limits, errors.get())) {
      _exit(125);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The parent's copy of the write end must be closed, or read would never see end of file after
  // the child exits.
  close(pipe_fds[1]);
  std::string output;
  bool reading = limits.reading != output_reading::closed_from_the_start;
  if (!reading) {
    close(pipe_fds[0]);
  }
  bool signal_sent = false;
  std::chrono::steady_clock::time_point signal_time;
  char buffer[4096];
  // On EINTR, got is -1 and the loop reads again; any other error ends the loop.
  for (ssize_t got; reading && (got = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
    // The whole output so far is searched, so a marker split across two reads still matches; the
    // signal is sent once at most.
    if (limits.signal != 0 && !signal_sent &&
        output.find(limits.signal_after) != std::string::npos) {
      kill(child, limits.signal);
      signal_sent = true;
      signal_time = std::chrono::steady_clock::now();
    }
    if (limits.reading == output_reading::closed_after_first_line &&
        output.find('\n') != std::string::npos) {
      // Output past the first line is dropped and the pipe is closed below, so the child's later
      // writes meet a pipe with no reader.
      output.erase(output.find('\n') + 1);
      reading = false;
    }
  }
  if (limits.reading != output_reading::closed_from_the_start) {
    close(pipe_fds[0]);
  }
  int status = 0;
  waitpid(child, &status, 0);
  run_result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, lf_only(output),
                    lf_only(read_all(errors.get()), false)};
  result.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (signal_sent) {
    result.seconds_after_signal =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signal_time).count();
  }
  return result;
}

scratch_dir::scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zor2wav-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of pattern in place, and the result is the folder's name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path = pattern;
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace zor2wav::test
