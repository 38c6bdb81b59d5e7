// The converter's names for a stream's WAV file. Pure, so that every client
// names files alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zor2wav {

// "%04d_%s.wav" of the stream's index and name.
std::string output_name_of(std::uint64_t stream_index, std::string_view stream_name);

// dest_prefix followed by the part of output_name after its last '/' or '\',
// so that no stream name can lead out of the destination directory.
std::string output_path_of(std::string_view dest_prefix, std::string_view output_name);

}  // namespace zor2wav
