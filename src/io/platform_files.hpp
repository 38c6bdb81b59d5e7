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

// The identity of what path names itself: a link is not followed. Nothing
// when there is nothing at path.
std::optional<file_identity> identity_at(const std::filesystem::path& path);

// A path in the system's 8-bit code page, as fopen takes it, as a path that
// reaches the same file (on Windows, read through the ANSI code page).
std::filesystem::path path_from_code_page(const char* path);

// A new file being written under a temporary name in the folder of its
// final name, which it takes by commit_file only when complete: a reader, a
// crash or a kill sees the old file or the whole new one, never a part. The
// temporary name is "<final name>.zor2wav-partial-<n>", so that one left by
// a power cut says what it is. Dropped uncommitted, the file is closed and
// removed.
class pending_file {
 public:
  pending_file(unique_file file, file_identity identity, std::filesystem::path temporary,
               std::filesystem::path final_path);
  pending_file(pending_file&& other) noexcept;
  pending_file& operator=(pending_file&&) = delete;
  pending_file(const pending_file&) = delete;
  pending_file& operator=(const pending_file&) = delete;
  ~pending_file();

  std::FILE* get() const { return file_.get(); }
  const file_identity& identity() const { return identity_; }
  const std::filesystem::path& final_path() const { return final_path_; }
  const std::filesystem::path& temporary_path() const { return temporary_; }

  // For commit_file: the file closed, and forgotten once renamed.
  unique_file& file() { return file_; }
  void forget() { temporary_.clear(); }

 private:
  unique_file file_;
  file_identity identity_;
  std::filesystem::path temporary_;  // empty once committed or moved from
  std::filesystem::path final_path_;
};

// What a commit does with a file already at the final name.
enum class existing_file {
  replace,  // replaced, a link included (never followed)
  keep,     // left as it is: the commit fails, atomically
};

// Whether path may get a new file: true when nothing is there (or nothing
// can be seen: begin_file then decides), a link (it
// is replaced, never followed) or a regular file that is none of `keep`
// (whatever the path's spelling: the file system decides); false for a
// folder, a FIFO, a device or a socket, one of `keep`, and on Windows for a
// name that Windows reads as a device or a stream.
bool may_write_file_at(const std::filesystem::path& path, std::span<const file_identity> keep);

// Creates the temporary file for final_path, exclusively and never through
// a link. Nothing when the folder refuses (missing, not writable).
std::optional<pending_file> begin_file(const std::filesystem::path& final_path);

enum class commit_result { committed, exists, failed };

// The temporary name of a file for final_path: attempt counts the names
// already taken, by another process or a run that was cut short.
std::filesystem::path temporary_path_for(const std::filesystem::path& final_path, unsigned attempt);

// How many temporary names begin_file tries before it gives up.
inline constexpr unsigned temporary_name_attempts = 100;

// Writes the file's buffers to the disk and closes it, so that a power cut
// can never leave its name on a file without its data. False when that
// fails. commit_file does this first when it was not done.
bool finish_file(pending_file& file);

// Gives the finished file its final name: replacing what is there, or with
// existing_file::keep only if nothing is (exists, and the file removed,
// otherwise).
commit_result commit_file(pending_file& file, existing_file existing);

}  // namespace zor2wav
