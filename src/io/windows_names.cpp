#include "io/windows_names.hpp"

namespace zor2wav {
namespace {

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_case(std::string_view name, std::string_view upper) {
  if (name.size() != upper.size()) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (upper_ascii(name[i]) != upper[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool is_device_or_stream_name_on_windows(std::string_view file_name) {
  if (file_name.find(':') != std::string_view::npos) {
    return true;
  }
  std::string_view base = file_name.substr(0, file_name.find('.'));
  while (!base.empty() && base.back() == ' ') {
    base.remove_suffix(1);
  }
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
    if (equals_ignoring_case(base, device)) {
      return true;
    }
  }
  if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
    const std::string_view stem = base.substr(0, 3);
    return equals_ignoring_case(stem, "COM") || equals_ignoring_case(stem, "LPT");
  }
  return false;
}

}  // namespace zor2wav
