/*
 * Encodes PCM streams into container bytes. Each stream gets its payload size from the library,
 * then a serialized header, then zor2wav_encode_payload, which fills the payload and the samples
 * zor2wav will decode. encode_container joins the streams' bytes in order and keeps one decoded
 * vector per stream. Any library error aborts.
 */
#include "encoder/zor_encoder.hpp"

#include <cstdio>
#include <cstdlib>

#include "container/stream_header.hpp"
#include "zor2wav.h"

namespace zor2wav::encoder {

encoded_stream encode_stream(const pcm_stream& stream) {
  // Stereo samples count two per frame: 7 samples give 3 frames, and the odd one is dropped.
  const std::uint64_t frames = stream.samples.size() / (stream.channel_count == 2 ? 2 : 1);
  std::uint32_t channel_length = 0;
  const std::int64_t payload_size = zor2wav_encoded_payload_size(frames, stream.channel_count, &channel_length);
  encoded_stream out;
  // Rounded up to whole frames of samples_per_frame per channel.
  out.decoded.resize((frames + samples_per_frame - 1) / samples_per_frame * samples_per_frame *
                     stream.channel_count);
  if (payload_size >= 0) {
    const auto header = serialize_stream_header({channel_length, stream.channel_count, stream.sample_rate, stream.name});
    out.bytes.assign(header.begin(), header.end());
    // The payload is written in place, right after the header.
    out.bytes.resize(header.size() + static_cast<std::size_t>(payload_size));
  }
  // A negative size is passed on as the status, so it is reported below.
  const int status = payload_size < 0 ? static_cast<int>(payload_size)
                                      : zor2wav_encode_payload(stream.samples.data(), frames, stream.channel_count,
                                                               out.bytes.data() + stream_header_bytes,
                                                               static_cast<std::size_t>(payload_size),
                                                               out.decoded.data());
  if (status != 0) {
    // A developer's mistake in a fixture, not an input to handle.
    std::fprintf(stderr, "zor_encoder: stream %s: %s\n", stream.name.c_str(), zor2wav_error_text(status));
    std::abort();
  }
  return out;
}

encoded_container encode_container(std::span<const pcm_stream> streams) {
  encoded_container out;
  for (const pcm_stream& stream : streams) {
    encoded_stream encoded = encode_stream(stream);
    out.bytes.insert(out.bytes.end(), encoded.bytes.begin(), encoded.bytes.end());
    out.decoded.push_back(std::move(encoded.decoded));
  }
  return out;
}

}  // namespace zor2wav::encoder
