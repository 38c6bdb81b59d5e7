/*
 * Turns the PATH operands into container entries. A file is passed through as a named entry; a
 * folder is walked recursively for names ending in _ZOR.DAT and yields its containers in sorted
 * order, or one problem entry. Output folders are derived from these entries, along with a folder
 * key that makes differently spelled paths to one folder compare equal.
 */
#include "zortool/inputs.hpp"

#include <algorithm>
#include <system_error>

#include "wav/output_name.hpp"
#include "zortool/text.hpp"

namespace zor2wav::tool {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view container_suffix = "_ZOR.DAT";

// Every container below folder, sorted by its path below it.
void add_folder(const fs::path& folder, std::vector<input_entry>& entries) {
  std::vector<fs::path> below;
  std::error_code error;
  // Unreadable subfolders are skipped; any other error ends the walk.
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
  // increment(error) is used instead of ++ so that a failure sets error rather than throwing.
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    std::error_code ignored;
    // A file whose type can't be read counts as not a container, because is_regular_file gives
    // false on error.
    if (walk->is_regular_file(ignored) && is_container_file_name(walk->path().filename())) {
      // Kept relative so that the sort orders by the path below the folder, and so that
      // parent_path becomes folder_below.
      below.push_back(walk->path().lexically_relative(folder));
    }
  }
  // An error discards any containers already found, leaving one problem entry for the whole
  // folder.
  if (error) {
    entries.push_back({folder, {}, "can't read folder (" + error.message() + ")"});
    return;
  }
  if (below.empty()) {
    entries.push_back({folder, {}, "no container (*_ZOR.DAT) in this folder"});
    return;
  }
  std::ranges::sort(below);
  for (const fs::path& relative : below) {
    // A container directly in the folder gets an empty folder_below.
    entries.push_back({folder / relative, relative.parent_path(), {}});
  }
}

}  // namespace

bool is_container_file_name(const fs::path& file_name) {
  const std::string name = text_of(file_name);
  // A name shorter than the suffix is never a container; "a_zor.dat" matches.
  return name.size() >= container_suffix.size() &&
         equal_ignoring_ascii_case(std::string_view(name).substr(name.size() - container_suffix.size()),
                                   container_suffix);
}

std::vector<input_entry> expand_inputs(std::span<const fs::path> paths) {
  std::vector<input_entry> entries;
  for (const fs::path& path : paths) {
    std::error_code ignored;
    // On error is_directory gives false, so the path is taken as a file and fails later when
    // opened.
    if (fs::is_directory(path, ignored)) {
      add_folder(path, entries);
    } else {
      entries.push_back({path, {}, {}, true});
    }
  }
  return entries;
}

std::string folder_key_of(const fs::path& folder) {
  std::error_code error;
  // The part that exists is resolved; if this fails, the absolute path is used, and if that fails
  // too, the path as given.
  fs::path key_path = fs::weakly_canonical(folder, error);
  if (error) {
    key_path = fs::absolute(folder, error);
  }
  const std::string key = text_of((error ? folder : key_path).lexically_normal());
  return file_names_ignore_case ? lower_ascii(key) : key;
}

fs::path container_folder_of(const fs::path& container) {
  return path_of(container_folder_name(text_of(container.filename()), windows_file_names));
}

fs::path stream_folder_of(const fs::path& dir, const input_entry& container) {
  // With an empty dir, as list passes, this is relative: folder_below/x_ZOR.
  return dir / container.folder_below / container_folder_of(container.path);
}

}  // namespace zor2wav::tool
