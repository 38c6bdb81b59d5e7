#include "zortool/container_walk.hpp"

#include <array>
#include <cerrno>

#include "zortool/platform.hpp"

namespace zor2wav::tool {

unique_reader open_reader(const std::filesystem::path& path, int& error_number) {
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

bool decode_to_stream_end(zor2wav_reader* reader, std::uint32_t channel_count, bool (*stop)(),
                          const std::function<void(std::uint64_t frames)>& after_piece) {
  if (channel_count != 1 && channel_count != 2) {
    return true;  // the library decodes nothing of such a stream
  }
  std::array<std::int16_t, 2 * 16384> samples{};
  const std::size_t max_frames = samples.size() / channel_count;
  for (;;) {
    if (stop != nullptr && stop()) {
      return true;
    }
    const std::int64_t frames = zor2wav_read_pcm_frames(reader, samples.data(), max_frames);
    if (frames <= 0) {
      return frames == 0;
    }
    if (after_piece) {
      after_piece(static_cast<std::uint64_t>(frames));
    }
  }
}

}  // namespace zor2wav::tool
