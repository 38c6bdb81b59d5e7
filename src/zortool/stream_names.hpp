// The file a stream of a container gets: the converter's name, as this
// system spells it and can create it, and a numbered one when an earlier
// stream of the run has that name.
#pragma once

#include <functional>
#include <optional>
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

// The file name extract gives the stream in the folder whose names are
// `names`: default_file_name, numbered when an earlier stream took it (or
// taken_elsewhere says so). Nothing, and no name taken, for a stream that
// is neither mono nor stereo: it is refused, and writes no file.
std::optional<std::string> give_file_name(folder_names& names, const zor2wav_stream_info& stream,
                                          const std::function<bool(std::string_view)>& taken_elsewhere = {});

}  // namespace zor2wav::tool
