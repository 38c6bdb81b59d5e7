// zortool: lists, extracts and pipes the streams of sound containers, with
// the conventions of a Unix command. The entry of each system calls run.
#pragma once

#include <string>
#include <vector>

namespace zor2wav::tool {

// The whole run with the arguments after the program's name (UTF-8 on
// Windows, the bytes as given elsewhere); returns the exit status, or ends
// the process as a request to stop (Ctrl-C) asks.
int run(const std::vector<std::string>& args);

}  // namespace zor2wav::tool
