// Sound containers for the tests, the demo and the benchmarks, made with
// the library's encoder (zor2wav_encode_payload): stream headers whose
// fields zor2wav does not read are zero, each followed by its payload.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zor2wav::encoder {

struct pcm_stream {
  std::string name;            // up to 16 characters are stored
  std::uint32_t sample_rate;
  std::uint32_t channel_count;  // 1 or 2
  std::vector<std::int16_t> samples;  // interleaved for stereo
};

struct encoded_stream {
  std::vector<std::uint8_t> bytes;  // stream header and payload
  std::vector<std::int16_t> decoded;  // what zor2wav writes as the WAV's data
};

// One stream: its 2048-byte header and its payload.
encoded_stream encode_stream(const pcm_stream& stream);

struct encoded_container {
  std::vector<std::uint8_t> bytes;
  std::vector<std::vector<std::int16_t>> decoded;  // one per stream
};

// A whole container.
encoded_container encode_container(std::span<const pcm_stream> streams);

}  // namespace zor2wav::encoder
