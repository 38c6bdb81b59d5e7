// What becomes of a stream, and the sizes that decide it. Pure: the
// messages and every client use these without the file API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "container/stream_header.hpp"
#include "wav/wav_header.hpp"
#include "zor2wav.h"

namespace zor2wav {

// PCM is gathered here and written in pieces of this size, a dot for each:
// the buffer goes out once it holds more than 1 MiB, so a full piece is
// 1 MiB and one more sample. The allocation error names the 1 MiB.
inline constexpr std::size_t staging_buffer_bytes = 1048578;
inline constexpr std::size_t staging_buffer_message_bytes = 1048576;

// What became of one stream.
enum class stream_outcome {
  converted,
  unsupported_channel_count,  // neither mono nor stereo: no file made
  cannot_create,              // the file could not be created, or is the container or one written
  cannot_write,               // writing failed: the file is removed
  cannot_read,                // reading the container failed: the file is removed
  cannot_allocate,            // no staging buffer: the file is removed
  size_limit_reached,         // the file was kept, cut at the last sample frame that fits
  stopped,                    // a stop was asked for: the file is removed
  left_alone,                 // a file was there and was to be kept: nothing written
};

// A stream's outcome and the path of its file, for its message.
struct stream_result {
  stream_outcome outcome;
  std::string output_path;
};

// True for the outcomes that leave the file in place.
inline bool keeps_file(stream_outcome outcome) {
  return outcome == stream_outcome::converted || outcome == stream_outcome::size_limit_reached;
}

// Each 16-byte ADPCM frame of a channel decodes to 28 samples of 2 bytes:
// the PCM bytes a payload gives at most, and the payload bytes behind PCM.
inline constexpr std::uint64_t payload_bytes_per_adpcm_frame = 16;
inline constexpr std::uint64_t pcm_bytes_per_adpcm_frame = 56;

// The PCM bytes of `frames` sample frames of 16-bit samples.
inline std::uint64_t pcm_bytes_of_frames(std::uint64_t frames, std::uint32_t channel_count) {
  return frames * 2 * channel_count;
}

// The payload bytes behind pcm_bytes of decoded PCM: what progress counts.
inline std::uint64_t payload_bytes_of_pcm(std::uint64_t pcm_bytes) {
  return pcm_bytes * payload_bytes_per_adpcm_frame / pcm_bytes_per_adpcm_frame;
}

// What becomes of a stream whose frame count (zor2wav_stream_frame_count) is
// `frames`, known before it is decoded: refused for its channel count
// (whatever frames says), unreadable, cut at the WAV size limit, or
// converted whole.
inline stream_outcome outcome_of_frame_count(const zor2wav_stream_info& stream, std::int64_t frames) {
  if (!decodable_channel_count(stream.channel_count)) {
    return stream_outcome::unsupported_channel_count;
  }
  if (frames < 0) {
    return stream_outcome::cannot_read;
  }
  return pcm_bytes_of_frames(static_cast<std::uint64_t>(frames), stream.channel_count) >
                 max_wav_data_bytes(stream.channel_count)
             ? stream_outcome::size_limit_reached
             : stream_outcome::converted;
}

}  // namespace zor2wav
