#include "zortool/stream_names.hpp"

#include <algorithm>

#include "io/file_name.hpp"
#include "wav/output_name.hpp"
#include "zortool/platform.hpp"
#include "zortool/text.hpp"

namespace zor2wav::tool {

std::string default_file_name(const zor2wav_stream_info& stream) {
  const std::string converter_name = output_name_of(stream.index, stream.name);
  return safe_file_name(file_name_text(file_name_part(converter_name)), windows_file_names);
}

bool same_file_name(std::string_view a, std::string_view b) {
  return file_names_ignore_case ? equal_ignoring_ascii_case(a, b) : a == b;
}

std::string folder_names::give(std::string_view file_name,
                               const std::function<bool(std::string_view)>& taken_on_disk) {
  std::string name = unique_file_name(file_name, [&](std::string_view candidate) {
    return std::ranges::any_of(given, [&](const std::string& earlier) { return same_file_name(earlier, candidate); }) ||
           (taken_on_disk && taken_on_disk(candidate));
  });
  given.push_back(name);
  return name;
}

}  // namespace zor2wav::tool
