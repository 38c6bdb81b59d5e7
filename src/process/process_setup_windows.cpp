// Only the console functions are needed; no min/max macros.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "process/process_setup.hpp"

namespace zor2wav {
namespace {

// The status of a console program ended by Ctrl-C.
constexpr UINT interrupted_status = 0xC000013A;

std::atomic<bool> stop = false;

// Runs in a thread of its own. After the close event the system ends the
// process once the handler returns, so that one waits for the conversion
// to remove its file and end the process.
BOOL WINAPI note_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      stop = true;
      return TRUE;
    case CTRL_CLOSE_EVENT:
      stop = true;
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// The C runtime keeps descriptors 0 to 2 for the standard streams even when
// the process has no such handles, and a closed pipe makes a write fail
// without ending the process: only the console events are taken here.
void prepare_process() { SetConsoleCtrlHandler(note_console_event, TRUE); }

bool stop_requested() { return stop; }

bool standard_output_was_closed() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  return output == nullptr || output == INVALID_HANDLE_VALUE;
}

void end_as_requested() {
  std::fflush(stdout);
  ExitProcess(interrupted_status);
}

}  // namespace zor2wav
