/*
 * Implements the platform functions for POSIX systems with the C library, std::thread and
 * std::mutex. It also has write_file_whole, which replaces a file by writing a hidden temporary
 * file in the same folder, syncing it, and renaming it over the path.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "zortool/platform.hpp"

namespace zor2wav::tool {

// POSIX consoles take UTF-8 bytes as they are, and files have no text mode.
void write_text(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // Flushing after each write sends the message out at once instead of leaving it in the stdio
  // buffer.
  std::fflush(stream);
}

void set_up_binary_output(std::FILE* stream) {
#ifdef F_SETPIPE_SZ
  struct stat status {};
  if (fstat(fileno(stream), &status) == 0 && S_ISFIFO(status.st_mode)) {
    // Only FIFOs are resized, and only where F_SETPIPE_SZ exists; a failure is ignored.
    static_cast<void>(fcntl(fileno(stream), F_SETPIPE_SZ, 1 << 20));  // a smaller pipe works too
  }
#else
  static_cast<void>(stream);
#endif
}

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool console_is_for_this_run_alone() { return false; }

unsigned processor_count() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure, which becomes 1.
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

void run_on_threads(unsigned count, const std::function<void()>& work) {
  std::vector<std::thread> threads;
  // Starts count - 1 threads because the calling thread does one share; a count of 0 or 1 runs
  // work here alone.
  for (unsigned i = 1; i < count; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads made so far share the work
    }
  }
  // The caller runs work too, then joins each thread before returning.
  work();
  for (std::thread& thread : threads) {
    thread.join();
  }
}

struct exclusive_lock::state {
  std::mutex mutex;
};

exclusive_lock::exclusive_lock() : state_(std::make_unique<state>()) {}
exclusive_lock::~exclusive_lock() = default;
void exclusive_lock::lock() { state_->mutex.lock(); }
void exclusive_lock::unlock() { state_->mutex.unlock(); }

bool write_file_whole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, int& error_number) {
  // A bare file name uses ".", so the temporary file always sits beside the target and the rename
  // stays within one folder.
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::string temporary;
  int fd = -1;
  // A name nobody else uses, found by trying: O_EXCL never opens a file or
  // a link that is already there.
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    std::string name = ".";
    // For path "out/a.wav", process 42 and attempt 0, the name is "out/.a.wav.42.0.tmp".
    name.append(path.filename().string()).append(".").append(std::to_string(getpid()));
    name.append(".").append(std::to_string(attempt)).append(".tmp");
    temporary = (folder / name).string();
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only EEXIST moves on to the next attempt, up to 100; any other error stops here.
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    error_number = errno;
    return false;
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    // At most 1 GiB per call; a short write continues from done.
    const ssize_t wrote = write(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1 << 30));
    // EINTR retries the same piece; a write of 0 or less ends the loop as a failure.
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    ok = wrote > 0;
    done += ok ? static_cast<std::size_t>(wrote) : 0;
  }
  ok = ok && fsync(fd) == 0;
  // Keeps the errno of a failed write or fsync. close runs either way, and its failure also fails
  // the call.
  error_number = ok ? 0 : errno;
  ok = close(fd) == 0 && ok;
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
  }
  if (!ok) {
    // When write and fsync succeeded, the errno comes from close or rename.
    error_number = error_number != 0 ? error_number : errno;
    unlink(temporary.c_str());
  }
  return ok;
}

zor2wav_reader* open_container(const std::filesystem::path& path) {
  return zor2wav_open_file(path.c_str());
}

std::string file_name_text(std::string_view name_bytes) { return std::string(name_bytes); }

}  // namespace zor2wav::tool
