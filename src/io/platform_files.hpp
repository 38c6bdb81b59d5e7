// The file-system calls that differ between operating systems; one source
// file per system implements them for the converter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "io/file_io.hpp"

namespace zor2wav {

// What tells one file from another, whatever path names it: the device and
// inode on POSIX, the volume serial number and file index on Windows.
struct file_identity {
  std::uint64_t device;
  std::uint64_t inode;
  bool operator==(const file_identity&) const = default;
};

// The identity of the file that path names (following links), or nothing
// when there is none. A char path is in the system's code page, as fopen
// takes it; a std::filesystem::path reaches any name (UTF-16 on Windows).
std::optional<file_identity> identity_of(const char* path);
std::optional<file_identity> identity_of(const std::filesystem::path& path);

// Whether the file that path names is one of `files`.
template <typename path_type>
bool names_one_of(const path_type& path, std::span<const file_identity> files) {
  const std::optional<file_identity> identity = identity_of(path);
  return identity && std::find(files.begin(), files.end(), *identity) != files.end();
}

// True where one folder cannot hold two names that differ in case only
// (Windows and macOS as they come); the file system itself has the last word.
#if defined(_WIN32) || defined(__APPLE__)
inline constexpr bool file_names_ignore_case = true;
#else
inline constexpr bool file_names_ignore_case = false;
#endif

// True where file names follow the Windows rules (no <>:"|?*, no devices).
#ifdef _WIN32
inline constexpr bool windows_file_names = true;
#else
inline constexpr bool windows_file_names = false;
#endif

// A file opened for writing, and which file it is.
struct created_file {
  unique_file file;
  file_identity identity;
};

// Opens path for writing as an empty regular file, creating it when it is
// missing. Nothing, with the file untouched, when it cannot be opened, when
// it exists as anything but a regular file (a FIFO, a device, a socket: none
// is ever waited for or written to), when it is one of the files `keep`
// (whatever the path's spelling: the file system decides), or, on Windows,
// when its name is one that Windows reads as a device or a stream.
std::optional<created_file> create_regular_file(const char* path,
                                                std::span<const file_identity> keep);
std::optional<created_file> create_regular_file(const std::filesystem::path& path,
                                                std::span<const file_identity> keep);

}  // namespace zor2wav
