/*
 * Tells whether Windows would open something other than a file for a name: a colon anywhere, or a
 * base that, trimmed and lowercased, matches a device name.
 */
#include "io/windows_names.hpp"

#include <string>

#include "io/file_name.hpp"

namespace zor2wav {

bool is_device_or_stream_name_on_windows(std::string_view file_name) {
  if (file_name.find(':') != std::string_view::npos) {
    return true;
  }
  // Without a dot, find gives npos and substr keeps the whole name, so "CON " and "Con.txt" both
  // reduce to "con".
  std::string_view base = file_name.substr(0, file_name.find('.'));
  while (!base.empty() && base.back() == ' ') {
    base.remove_suffix(1);
  }
  const std::string device = lower_ascii(base);  // Windows ignores case here
  for (std::string_view name : {"con", "prn", "aux", "nul"}) {
    if (device == name) {
      return true;
    }
  }
  if (device.size() == 4 && device[3] >= '1' && device[3] <= '9') {
    const std::string_view stem = std::string_view(device).substr(0, 3);
    return stem == "com" || stem == "lpt";
  }
  return false;
}

}  // namespace zor2wav
