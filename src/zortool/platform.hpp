// What zortool needs from the operating system beyond standard C++: the
// console, threads and a lock, processors, and how a container is opened
// and a stream name becomes a file name. One source file per system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "io/platform_files.hpp"
#include "zor2wav.h"

namespace zor2wav::tool {

// Writes UTF-8 text with one call, so that lines from several threads never
// mix; to a Windows console as UTF-16, whatever its code page. A failed write
// (nobody reads) is not an error of the run.
void write_text(std::FILE* stream, std::string_view text);

// The stream takes bytes unchanged from now on: no CR before LF on Windows.
// A pipe takes 1 MiB at once where the system allows it (Linux: 64 KiB by
// default), so that the reader at its other end is woken 16 times less.
void set_up_binary_output(std::FILE* stream);

// True when stream is a terminal (a console on Windows).
bool is_terminal(std::FILE* stream);

// True when the console window was opened for this run alone, as when the
// program is started from Explorer, so that it closes when the run ends.
// Always false outside Windows.
bool console_is_for_this_run_alone();

// The processors this process may run on, at least 1.
unsigned processor_count();

// Runs work on count threads at once, the calling one among them, and
// returns once each has returned. Runs on fewer when no more can be made.
void run_on_threads(unsigned count, const std::function<void()>& work);

// A lock for the threads of run_on_threads.
class exclusive_lock {
 public:
  exclusive_lock();
  ~exclusive_lock();
  exclusive_lock(const exclusive_lock&) = delete;
  exclusive_lock& operator=(const exclusive_lock&) = delete;
  void lock();
  void unlock();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// Holds the lock for its scope.
class locked {
 public:
  explicit locked(exclusive_lock& lock) : lock_(lock) { lock_.lock(); }
  ~locked() { lock_.unlock(); }
  locked(const locked&) = delete;
  locked& operator=(const locked&) = delete;

 private:
  exclusive_lock& lock_;
};

// zor2wav_open_file for any path (UTF-16 on Windows); errno says why on NULL.
zor2wav_reader* open_container(const std::filesystem::path& path);

// The file name text (UTF-8 on Windows) that a converter's file name made of
// a stream name's bytes stands for on this system: the bytes themselves on
// POSIX systems, their reading in the system code page on Windows, as the
// converter creates them.
std::string file_name_text(std::string_view name_bytes);

}  // namespace zor2wav::tool
