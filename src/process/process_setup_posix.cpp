#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "process/process_setup.hpp"

namespace zor2wav {
namespace {

// The signal that asked to stop, 0 before one has. Set by the handler and
// read by every thread: an atomic that needs no lock, so that the handler
// may touch it.
std::atomic<int> stop_signal = 0;
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_stop_signal(int signal_number) { stop_signal.store(signal_number); }

bool output_closed = false;

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

void open_null_device_on_closed_standard_descriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    output_closed = output_closed || descriptor == STDOUT_FILENO;
    // The lowest free descriptor is taken: this one, as the lower ones are open.
    const int null_device = open("/dev/null", O_RDWR);
    if (null_device >= 0 && null_device != descriptor) {
      dup2(null_device, descriptor);
      close(null_device);
    }
  }
}

void set_action(int signal_number, void (*action)(int)) {
  struct sigaction setting {};
  setting.sa_handler = action;
  sigemptyset(&setting.sa_mask);
  // No SA_RESTART: a console write blocked by a stopped terminal or a full
  // pipe gives up, so that the flag is looked at promptly. Files on disks are
  // not interrupted.
  setting.sa_flags = 0;
  sigaction(signal_number, &setting, nullptr);
}

}  // namespace

void prepare_process() {
  open_null_device_on_closed_standard_descriptors();
  // A closed pipe or a file-size limit makes the write fail, not the process.
  set_action(SIGPIPE, SIG_IGN);
  set_action(SIGXFSZ, SIG_IGN);
  for (const int signal_number : stop_signals) {
    // A signal ignored from the start (nohup, a background job) stays ignored.
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      set_action(signal_number, note_stop_signal);
    }
  }
}

bool stop_requested() { return stop_signal.load() != 0; }

bool standard_output_was_closed() { return output_closed; }

void end_as_requested() {
  const int signal_number = stop_signal.load();
  std::fflush(stdout);
  set_action(signal_number, SIG_DFL);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);  // only if the signal did not end the process
}

}  // namespace zor2wav
