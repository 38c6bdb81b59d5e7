// The file a stream of a container gets: the converter's name, as this
// system spells it and can create it, and a numbered one when an earlier
// stream of the run has that name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zor2wav.h"

namespace zor2wav::tool {

// The converter's file name for the stream (its index and the part of its
// name after the last '/' or '\'), read as this system reads the name's
// bytes, with each character that cannot be in a file name here made '_'.
std::string default_file_name(const zor2wav_stream_info& stream);

// Whether two names in one folder name one file on this kind of system.
bool same_file_name(std::string_view a, std::string_view b);

// The names already given in one folder during a run.
struct folder_names {
  std::vector<std::string> given;

  // file_name, or the first of file_name with _1, _2, ... before ".wav"
  // that neither was given here nor names a file that taken_on_disk says
  // is taken; the result counts as given from now on.
  std::string give(std::string_view file_name,
                   const std::function<bool(std::string_view)>& taken_on_disk = {});
};

}  // namespace zor2wav::tool
