// The PATH operands as containers: a file is itself, a folder every file
// below it whose name ends in _ZOR.DAT (any case), in sorted order.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "io/platform_files.hpp"

namespace zor2wav::tool {

struct input_entry {
  std::filesystem::path path;  // as typed, or the folder as typed joined with the path below it
  // For a container found below a folder given as PATH: its folder relative
  // to that one ("" directly in it). Empty too for a file given itself.
  std::filesystem::path folder_below;
  std::string problem;  // when set, the entry is this message about path, not a container
  bool named = false;   // given itself on the command line, not found in a folder
};

// The entries in the order of the operands; a path that does not exist is a
// container that will fail to open, a folder without containers a problem.
std::vector<input_entry> expand_inputs(std::span<const std::filesystem::path> paths);

// True for a name ending in "_ZOR.DAT", in any case.
bool is_container_file_name(const std::filesystem::path& file_name);

// A folder as one key, whatever the spelling of the same path: links and
// ".." in the part that exists are resolved, so that x/a and xlink/a (xlink
// a link to x) are one folder; ASCII case is folded where names ignore it.
std::string folder_key_of(const std::filesystem::path& folder);

// The name of the folder for a container's streams: its file name without
// its last extension ("x_ZOR.DAT" gives "x_ZOR"), made safe, so that a name
// such as "...DAT" never leads out ("__").
std::filesystem::path container_folder_of(const std::filesystem::path& container);

// The folder a container's streams go to: the container's file name without
// its last extension, made safe (container_folder_of), in folder_below, in dir.
std::filesystem::path stream_folder_of(const std::filesystem::path& dir, const input_entry& container);

}  // namespace zor2wav::tool
