/*
 * Builds the converter's stream file names and paths. For clients that keep every stream, it also
 * derives names any target system can create and keeps them distinct within a folder.
 * output_name_of gives the raw name, and file_name_part trims it to what follows the last
 * separator. safe_file_name rewrites forbidden characters, and file_name_set hands out unique
 * names through unique_file_name, with or without ASCII case.
 */
#include "wav/output_name.hpp"

#include <algorithm>

#include "io/file_name.hpp"
#include "io/windows_names.hpp"

namespace zor2wav {

std::string output_name_of(std::uint64_t stream_index, std::string_view stream_name) {
  std::string index = std::to_string(stream_index);
  // Pads to at least four digits: index 7 gives "0007", while 12345 stays "12345".
  if (index.size() < 4) {
    index.insert(0, 4 - index.size(), '0');
  }
  return index + '_' + std::string(stream_name) + ".wav";
}

std::string output_path_of(std::string_view dest_prefix, std::string_view output_name) {
  return std::string(dest_prefix).append(file_name_part(output_name));
}

std::string converter_file_name(std::uint64_t stream_index, std::string_view stream_name) {
  return std::string(file_name_part(output_name_of(stream_index, stream_name)));
}

std::string safe_file_name(std::string_view file_name, bool windows_rules) {
  std::string safe(file_name);
  for (char& c : safe) {
    const auto byte = static_cast<unsigned char>(c);
    const bool control = byte < 0x20 || byte == 0x7F;
    const bool separator = c == '/' || c == '\\';
    if (control || separator ||
        (windows_rules && std::string_view("<>:\"|?*").find(c) != std::string_view::npos)) {
      c = '_';
    }
  }
  // A name of dots alone (or dots and spaces under windows_rules), or an empty one, has every
  // character become '_', and an empty name becomes a single '_': ".." gives "__".
  if (safe.find_first_not_of(windows_rules ? ". " : ".") == std::string::npos) {
    safe.assign(std::max<std::size_t>(safe.size(), 1), '_');
  }
  // A name that begins with a dot would be hidden (".wav", of a stream name
  // that ends in a separator).
  if (safe.starts_with('.') || (windows_rules && is_device_or_stream_name_on_windows(safe))) {
    safe.insert(0, 1, '_');
  }
  return safe;
}

std::string container_folder_name(std::string_view container_file_name, bool windows_rules) {
  std::string_view name = file_name_part(container_file_name);
  const std::size_t dot = name.rfind('.');
  // A dot at 0 is a name like ".zor" whose only dot leads, so the whole name is kept; "a.b.zor"
  // gives "a.b".
  if (dot != 0 && dot != std::string_view::npos) {
    name = name.substr(0, dot);
  }
  return safe_file_name(name, windows_rules);
}

std::string unique_file_name(std::string_view file_name,
                             const std::function<bool(std::string_view)>& taken) {
  if (!taken(file_name)) {
    return std::string(file_name);
  }
  const std::size_t dot = file_name.rfind('.');
  // With no dot, stem is the whole name and the number goes at the end: a taken "x.wav" gives
  // "x_1.wav", and a taken "x" gives "x_1".
  const std::string_view stem = file_name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "" : file_name.substr(dot);
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = std::string(stem).append("_").append(std::to_string(n)).append(extension);
    if (!taken(candidate)) {
      return candidate;
    }
  }
}

std::string file_name_set::key_of(std::string_view name) const {
  return ignore_ascii_case ? lower_ascii(name) : std::string(name);
}

std::string file_name_set::next(std::string_view file_name,
                                const std::function<bool(std::string_view)>& taken_elsewhere) const {
  return unique_file_name(file_name, [&](std::string_view candidate) {
    // Given names are compared by key, so with ignore_ascii_case "A.wav" blocks "a.wav";
    // taken_elsewhere is asked only when it is set.
    return keys.contains(key_of(candidate)) || (taken_elsewhere && taken_elsewhere(candidate));
  });
}

void file_name_set::keep(std::string_view name) { keys.insert(key_of(name)); }

std::string file_name_set::give(std::string_view file_name,
                                const std::function<bool(std::string_view)>& taken_elsewhere) {
  // next, then keep: the returned name is recorded by its key before any later give can pick it.
  std::string name = next(file_name, taken_elsewhere);
  keep(name);
  return name;
}

}  // namespace zor2wav
