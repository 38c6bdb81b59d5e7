// zortool's commands; each returns the exit status.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zortool/selection.hpp"

namespace zor2wav::tool {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;  // something failed; the rest was done
inline constexpr int exit_usage = 2;

// list [--json] PATH...
int run_list(const std::vector<std::filesystem::path>& paths, bool json);

struct extract_settings {
  std::vector<std::filesystem::path> paths;
  // Where each container's folder goes; empty: the current folder.
  std::filesystem::path output_dir;
  bool beside_containers = false;  // each container's folder beside it instead
  stream_selection selection;
  unsigned jobs = 1;
  bool no_clobber = false;
  bool quiet = false;
};

// extract [-o DIR] [-s STREAMS] [-j N] [--no-clobber] [-q] PATH...
int run_extract(const extract_settings& settings);

// cat CONTAINER STREAM
int run_cat(const std::filesystem::path& container, const std::string& stream);

}  // namespace zor2wav::tool
