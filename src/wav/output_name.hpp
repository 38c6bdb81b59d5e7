// The converter's names for a stream's WAV file. Pure, so that every client
// names files alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace zor2wav {

// "%04d_%s.wav" of the stream's index and name.
std::string output_name_of(std::uint64_t stream_index, std::string_view stream_name);

// dest_prefix followed by the part of output_name after its last '/' or '\',
// so that no stream name can lead out of the destination directory.
std::string output_path_of(std::string_view dest_prefix, std::string_view output_name);

// The converter's file name for a stream: its output name after the last
// '/' or '\'.
std::string converter_file_name(std::uint64_t stream_index, std::string_view stream_name);

// For clients that keep every stream (the converter refuses instead): a file
// name every system of the kind can create, from a converter's file name.
// Control characters and the separators / and \ become '_'; with
// windows_rules also each of <>:"|?*. A name of dots alone (with
// windows_rules: of dots and spaces, which Windows drops at a name's end)
// would name the folder itself or the one above it: each of its characters
// becomes '_', and an empty name is "_". A name that begins with '.' gets a
// '_' in front ("_.wav", not a hidden ".wav"), and with windows_rules so does
// one that Windows reads as a device ("_CON.wav").
std::string safe_file_name(std::string_view file_name, bool windows_rules);

// The folder for a container's streams, by safe_file_name's rule: the
// container's own file name (after its last '/' or '\') without its last
// extension (the whole name when that would leave nothing).
std::string container_folder_name(std::string_view container_file_name, bool windows_rules);

// file_name itself when taken(file_name) is false, else the first of
// "x_1.wav", "x_2.wav", ... (the number before the last '.') that is not
// taken. taken decides what counts as the same name (case, say).
std::string unique_file_name(std::string_view file_name,
                             const std::function<bool(std::string_view)>& taken);

// The file names given in one folder, compared as its file system compares
// them: with ASCII case ignored, or byte for byte.
struct file_name_set {
  bool ignore_ascii_case = false;
  std::unordered_set<std::string> keys;

  // unique_file_name of file_name against the names given here and those
  // taken_elsewhere says are taken (a file on disk, say); the result counts
  // as given from now on.
  std::string give(std::string_view file_name,
                   const std::function<bool(std::string_view)>& taken_elsewhere = {});

  // What give would return, not yet given; keep(name) gives it.
  std::string next(std::string_view file_name,
                   const std::function<bool(std::string_view)>& taken_elsewhere = {}) const;
  void keep(std::string_view name);

 private:
  std::string key_of(std::string_view name) const;
};

}  // namespace zor2wav
