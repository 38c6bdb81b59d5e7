// Only the console, thread and code page functions are needed; no min/max
// macros.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "zortool/platform.hpp"

namespace zor2wav::tool {
namespace {

// A console handle answers GetConsoleMode; a file, a pipe or NUL does not.
bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Thread entry for CreateThread: the parameter is the std::function given by run_on_threads,
// called through a pointer. The return value is not used.
DWORD WINAPI run_work(LPVOID work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

}  // namespace

void write_text(std::FILE* stream, std::string_view text) {
  // Flushes first, so that bytes already in the stdio buffer come out before text that
  // WriteConsoleW writes past stdio.
  std::fflush(stream);
  const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  // Files, pipes and NUL get the UTF-8 bytes unchanged, and empty text never reaches the
  // conversion.
  if (!is_console(console) || text.empty()) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    return;
  }
  const auto byte_count = static_cast<int>(text.size());
  // The first call, with no buffer, returns the UTF-16 length; the second fills the buffer. The
  // explicit length means no terminator is counted.
  const int wide_count = MultiByteToWideChar(CP_UTF8, 0, text.data(), byte_count, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), byte_count, wide.data(), wide_count);
  DWORD written = 0;
  // WriteConsoleW takes UTF-16 whatever the console code page is; the count written is not
  // checked.
  WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

void set_up_binary_output(std::FILE* stream) {
  std::fflush(stream);
  // _O_BINARY stops the C runtime from writing CR before each LF. Pipe sizes are left as they are
  // here.
  _setmode(_fileno(stream), _O_BINARY);
}

bool is_terminal(std::FILE* stream) {
  return is_console(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

// A console shared with a command prompt lists that process too.
bool console_is_for_this_run_alone() {
  // Room for two ids is enough: a count of 1 means only this process uses the console. Standard
  // input must also be a console, so redirected input gives false.
  std::array<DWORD, 2> processes{};
  return GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size())) == 1 &&
         is_console(GetStdHandle(STD_INPUT_HANDLE));
}

unsigned processor_count() {
  // ALL_PROCESSOR_GROUPS counts across processor groups; a result of 0 becomes 1.
  const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

void run_on_threads(unsigned count, const std::function<void()>& work) {
  // Outlives the threads: they are waited for below.
  std::function<void()> shared_work = work;
  std::vector<HANDLE> threads;
  for (unsigned i = 1; i < count; ++i) {
    // Each of the count - 1 threads gets a pointer to the same shared_work.
    HANDLE thread = CreateThread(nullptr, 0, run_work, &shared_work, 0, nullptr);
    if (thread == nullptr) {
      break;  // the threads made so far share the work
    }
    threads.push_back(thread);
  }
  work();
  for (HANDLE thread : threads) {
    // Waits for each thread before closing its handle, which keeps shared_work alive while the
    // threads run.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

struct exclusive_lock::state {
  SRWLOCK lock = SRWLOCK_INIT;
};

exclusive_lock::exclusive_lock() : state_(std::make_unique<state>()) {}
exclusive_lock::~exclusive_lock() = default;
void exclusive_lock::lock() { AcquireSRWLockExclusive(&state_->lock); }
void exclusive_lock::unlock() { ReleaseSRWLockExclusive(&state_->lock); }

bool write_file_whole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, int& error_number) {
  // A bare name uses ".", so the temporary file sits beside the target and the move stays in one
  // folder.
  const std::filesystem::path folder = path.parent_path().empty() ? L"." : path.parent_path();
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  // CREATE_NEW never opens a file or a link that is already there.
  for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    std::wstring name = L".";
    name.append(path.filename().wstring()).append(L".").append(std::to_wstring(GetCurrentProcessId()));
    name.append(L".").append(std::to_wstring(attempt)).append(L".tmp");
    temporary = (folder / name).wstring();
    // Share mode 0 lets no other handle open the file while it is written; CREATE_NEW fails with
    // ERROR_FILE_EXISTS on a taken name, which moves on to the next attempt.
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      break;
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    // Any failure to create the file is reported as EACCES, whatever GetLastError says.
    error_number = EACCES;
    return false;
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    // Pieces of at most 1 GiB fit in a DWORD.
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
    DWORD wrote = 0;
    // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
    ok = WriteFile(file, bytes.data() + done, part, &wrote, nullptr) != 0 && wrote > 0;
    done += wrote;
  }
  ok = ok && FlushFileBuffers(file) != 0;
  ok = CloseHandle(file) != 0 && ok;
  // REPLACE_EXISTING overwrites the target; WRITE_THROUGH waits until the move is on disk.
  ok = ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) {
    // Only a full disk maps to ENOSPC, and every other failure to EACCES. GetLastError is read
    // before DeleteFileW can change it.
    error_number = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EACCES;
    DeleteFileW(temporary.c_str());
  }
  return ok;
}

zor2wav_reader* open_container(const std::filesystem::path& path) {
  return zor2wav_open_file_w(path.c_str());
}

std::string file_name_text(std::string_view name_bytes) {
  // Empty names return at once, so the conversions below never get a length of 0.
  if (name_bytes.empty()) {
    return {};
  }
  const auto byte_count = static_cast<int>(name_bytes.size());
  // Reads the bytes in the system ANSI code page into UTF-16, then converts that to UTF-8. Each
  // step first asks for the size, then fills the buffer.
  const int wide_count = MultiByteToWideChar(CP_ACP, 0, name_bytes.data(), byte_count, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_count), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name_bytes.data(), byte_count, wide.data(), wide_count);
  const int utf8_count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_count, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(utf8_count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_count, text.data(), utf8_count, nullptr, nullptr);
  return text;
}

}  // namespace zor2wav::tool
