// A container opened by the library and its stream headers walked through,
// without decoding.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "zor2wav.h"

namespace zor2wav::tool {

struct reader_closer {
  void operator()(zor2wav_reader* reader) const noexcept { zor2wav_close(reader); }
};
using unique_reader = std::unique_ptr<zor2wav_reader, reader_closer>;

// The reader, or null with the errno of the failure in error_number.
unique_reader open_reader(const std::filesystem::path& path, int& error_number);

struct walked_stream {
  zor2wav_stream_info info;
  // zor2wav_stream_frame_count's result when frames were counted: the
  // frames, or a negative error.
  std::int64_t frames;
};

struct container_walk {
  std::vector<walked_stream> streams;
  int end;  // zor2wav_walk_end's result: a ZOR2WAV_END_ value, or ZOR2WAV_ERROR_READ
};

// Every stream header of the container, from the reader's start; the
// frames counted too when count_frames says so.
container_walk walk_container(zor2wav_reader* reader, bool count_frames);

// The stream's name bytes, up to the first NUL.
inline std::string_view name_bytes_of(const zor2wav_stream_info& stream) { return stream.name; }

}  // namespace zor2wav::tool
