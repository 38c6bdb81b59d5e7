// A path's own file name. Pure, so that every client and every platform uses
// the one rule.
#pragma once

#include <string_view>

namespace zor2wav {

// The part of path after its last '/' or '\': the file's own name. Both
// separators count, as either may come from a stream name or a Windows path.
inline std::string_view file_name_part(std::string_view path) {
  const std::size_t last_separator = path.find_last_of("/\\");
  return last_separator == std::string_view::npos ? path : path.substr(last_separator + 1);
}

}  // namespace zor2wav
