// A path's own file name. Pure, so that every client and every platform uses
// the one rule.
#pragma once

#include <string>
#include <string_view>

namespace zor2wav {

// The part of path after its last '/' or '\': the file's own name. Both
// separators count, as either may come from a stream name or a Windows path.
inline std::string_view file_name_part(std::string_view path) {
  const std::size_t last_separator = path.find_last_of("/\\");
  return last_separator == std::string_view::npos ? path : path.substr(last_separator + 1);
}

// The name with A-Z made a-z and every other byte as it is: how file systems
// that ignore case compare the names we make, whose letters are ASCII.
inline std::string lower_ascii(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

}  // namespace zor2wav
