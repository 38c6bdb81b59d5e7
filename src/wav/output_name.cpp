#include "wav/output_name.hpp"

#include "io/file_name.hpp"

namespace zor2wav {

std::string output_name_of(std::uint64_t stream_index, std::string_view stream_name) {
  std::string index = std::to_string(stream_index);
  if (index.size() < 4) {
    index.insert(0, 4 - index.size(), '0');
  }
  return index + '_' + std::string(stream_name) + ".wav";
}

std::string output_path_of(std::string_view dest_prefix, std::string_view output_name) {
  return std::string(dest_prefix).append(file_name_part(output_name));
}

}  // namespace zor2wav
