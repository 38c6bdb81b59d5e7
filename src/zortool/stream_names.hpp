// The file a stream of a container gets: the converter's name, as this
// system spells it and can create it, and a numbered one when an earlier
// stream of the run has that name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "wav/output_name.hpp"
#include "zor2wav.h"
#include "zortool/platform.hpp"

namespace zor2wav::tool {

// The converter's file name for the stream (its index and the part of its
// name after the last '/' or '\'), read as this system reads the name's
// bytes, with each character that cannot be in a file name here made '_'.
std::string default_file_name(const zor2wav_stream_info& stream);

// The names already given in one folder during a run, compared as this
// kind of system compares file names.
struct folder_names : file_name_set {
  folder_names() : file_name_set{file_names_ignore_case, {}} {}
};

}  // namespace zor2wav::tool
