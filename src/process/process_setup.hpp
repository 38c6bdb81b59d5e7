// How the process meets its surroundings: closed standard descriptors, a
// console nobody reads, a file-size limit, and requests to stop (Ctrl-C, a
// terminal closed, a kill). One source file per operating system.
#pragma once

namespace zor2wav {

// Called first, before any file is opened: puts the null device on closed
// standard descriptors, so that no file takes their place and receives the
// console text; lets failed console writes and writes past a file-size limit
// fail as calls instead of ending the process; and turns requests to stop
// into a flag that stop_requested reports.
void prepare_process();

// True when the process started with its standard output closed (`>&-`):
// what it writes there goes nowhere.
bool standard_output_was_closed();

// True once a request to stop has arrived. Cheap: asked between blocks.
bool stop_requested();

// Ends the process as the request to stop would have ended it: by the same
// signal on POSIX, with a status that is not zero on Windows. The console
// text written so far is flushed first.
[[noreturn]] void end_as_requested();

}  // namespace zor2wav
