#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "zortool/platform.hpp"

namespace zor2wav::tool {

// POSIX consoles take UTF-8 bytes as they are, and files have no text mode.
void write_text(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void set_up_binary_output(std::FILE* stream) {
#ifdef F_SETPIPE_SZ
  struct stat status {};
  if (fstat(fileno(stream), &status) == 0 && S_ISFIFO(status.st_mode)) {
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
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

void run_on_threads(unsigned count, const std::function<void()>& work) {
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < count; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads made so far share the work
    }
  }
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

zor2wav_reader* open_container(const std::filesystem::path& path) {
  return zor2wav_open_file(path.c_str());
}

std::string file_name_text(std::string_view name_bytes) { return std::string(name_bytes); }

}  // namespace zor2wav::tool
