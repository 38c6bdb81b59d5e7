#include <limits.h>
#include <mach-o/dyld.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "cli/program_folder.hpp"

namespace zor2wav {

std::optional<std::string> executable_path() {
  std::array<char, 4096> path{};
  auto size = static_cast<std::uint32_t>(path.size());
  if (_NSGetExecutablePath(path.data(), &size) != 0) {
    return std::nullopt;
  }
  // That is the path the program was started by, which may pass through a
  // link or hold "..": the folder wanted is the one that holds the file
  // itself, as on Linux. Should the file be gone, the path started by is the
  // best left.
  std::array<char, PATH_MAX> resolved{};
  if (realpath(path.data(), resolved.data()) == nullptr) {
    return std::string(path.data());
  }
  return std::string(resolved.data());
}

void change_directory(const std::string& folder) { static_cast<void>(chdir(folder.c_str())); }

}  // namespace zor2wav
