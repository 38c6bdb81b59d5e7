#include "zortool/stream_names.hpp"

#include <algorithm>

#include "io/file_name.hpp"
#include "wav/output_name.hpp"
#include "zortool/platform.hpp"
#include "zortool/text.hpp"

namespace zor2wav::tool {

std::string default_file_name(const zor2wav_stream_info& stream) {
  return safe_file_name(file_name_text(converter_file_name(stream.index, stream.name)), windows_file_names);
}

}  // namespace zor2wav::tool
