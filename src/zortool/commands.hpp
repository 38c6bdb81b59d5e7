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

struct replace_settings {
  std::filesystem::path container;
  std::string stream;  // an index or an exact name
  std::filesystem::path wav;
  std::filesystem::path output;  // empty: the container itself, with in_place
  bool in_place = false;
};

// replace CONTAINER STREAM WAV (-o OUT | --in-place)
int run_replace(const replace_settings& settings);

struct pack_settings {
  std::vector<std::filesystem::path> wavs;
  std::filesystem::path output;
  std::vector<std::string> names;  // the first streams' names, in order; the others are named after their files
};

// pack WAV... -o OUT [--name NAME]...
int run_pack(const pack_settings& settings);

}  // namespace zor2wav::tool
