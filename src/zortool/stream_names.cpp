/*
 * Builds the file name extract gives a stream: the converter's name for its index and name, as
 * text this system can read, with bad characters replaced, then passed to the folder's name set so
 * that a repeated name gets a number.
 */
#include "zortool/stream_names.hpp"

#include <algorithm>

#include "container/stream_header.hpp"
#include "io/file_name.hpp"
#include "wav/output_name.hpp"
#include "zortool/platform.hpp"
#include "zortool/text.hpp"

namespace zor2wav::tool {

std::string default_file_name(const zor2wav_stream_info& stream) {
  return safe_file_name(file_name_text(converter_file_name(stream.index, stream.name)), windows_file_names);
}

std::optional<std::string> give_file_name(folder_names& names, const zor2wav_stream_info& stream,
                                          const std::function<bool(std::string_view)>& taken_elsewhere) {
  // Checked before names.give, so a refused stream reserves no name and cannot push a later
  // stream's name to a numbered one.
  if (!decodable_channel_count(stream.channel_count)) {
    return std::nullopt;
  }
  return names.give(default_file_name(stream), taken_elsewhere);
}

}  // namespace zor2wav::tool
