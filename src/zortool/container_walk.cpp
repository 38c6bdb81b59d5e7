/*
 * Opens a container through the library, keeping the errno of a failed open for the caller, and
 * walks its stream headers without decoding, collecting each header, optionally its frame count,
 * and how the walk ended.
 */
#include "zortool/container_walk.hpp"

#include <array>
#include <cerrno>

#include "zortool/platform.hpp"

namespace zor2wav::tool {

unique_reader open_reader(const std::filesystem::path& path, int& error_number) {
  // Cleared first, so a failure that sets no errno reports zero rather than an earlier value.
  errno = 0;
  unique_reader reader(open_container(path));
  error_number = reader ? 0 : errno;
  return reader;
}

container_walk walk_container(zor2wav_reader* reader, bool count_frames) {
  container_walk walk{{}, 0};
  zor2wav_stream_info info{};
  int status = 0;
  while ((status = zor2wav_next_stream(reader, &info)) > 0) {
    walk.streams.push_back({info, count_frames ? zor2wav_stream_frame_count(reader) : 0});
  }
  walk.end = status < 0 ? ZOR2WAV_ERROR_READ : zor2wav_walk_end(reader);
  return walk;
}

}  // namespace zor2wav::tool
