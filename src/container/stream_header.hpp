// The sound container: a sequence of streams, each a 2048-byte stream header
// followed by its payload; the first header is at offset 0 and each next one
// follows the previous payload directly. All integers are little-endian.
//
// stream_header:
//   offset  size  field
//   0       4     magic "ZORF"
//   4       4     (not read)
//   8       4     channel_length: encoded payload bytes of one channel
//   12      4     channel_count: 1 mono, 2 stereo
//   16      8     (not read)
//   24      4     sample_rate: samples per second of each channel
//   28      24    (not read)
//   52      16    stream_name: 8-bit characters, NUL-terminated unless all 16 are used
//   68      1980  (not read)
//
// Payload: channel_length rounded up to 2048, times channel_count bytes, in
// 2048-byte blocks of 128 frames. Mono: the blocks of its one channel. Stereo:
// block pairs, a left block followed by the right block of the same time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "adpcm/decoder.hpp"

namespace zor2wav {

inline constexpr std::size_t stream_header_bytes = 2048;
inline constexpr std::size_t block_bytes = 2048;
inline constexpr std::size_t frames_per_block = block_bytes / adpcm_frame_bytes;
inline constexpr std::size_t stream_name_bytes = 16;

// The channel counts that can be decoded: mono and stereo. Any other count
// is refused, by the library and by every client.
inline constexpr bool decodable_channel_count(std::uint32_t channel_count) {
  return channel_count == 1 || channel_count == 2;
}

struct stream_header {
  std::uint32_t channel_length;
  std::uint32_t channel_count;
  std::uint32_t sample_rate;
  std::string_view stream_name;  // within the header's bytes: valid while they are
};

// The header's fields, or nothing when the magic is missing.
std::optional<stream_header> parse_stream_header(
    std::span<const std::uint8_t, stream_header_bytes> bytes);

// The 2048 bytes of a header with these fields: the magic, the fields, up to
// 16 name bytes (no NUL when all 16 are used), zeros elsewhere.
std::array<std::uint8_t, stream_header_bytes> serialize_stream_header(const stream_header& header);

// Sets the magic and the three fields that describe a payload, every other
// byte of the header kept as it is.
void set_payload_fields(std::span<std::uint8_t, stream_header_bytes> bytes, std::uint32_t channel_length,
                        std::uint32_t channel_count, std::uint32_t sample_rate);

// Sets the name's 16 bytes: up to 16 of name, zeros after them.
void set_stream_name(std::span<std::uint8_t, stream_header_bytes> bytes, std::string_view name);

// channel_length rounded up to a whole block, times channel_count; in 64 bits
// so that a lying header cannot wrap it.
std::uint64_t payload_size_of(std::uint32_t channel_length, std::uint32_t channel_count);

// A channel-0 frame equal to this ends the decoding of its block.
inline constexpr std::array<std::uint8_t, 16> end_marker{
    0x00, 0x07, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,
    0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,
};

}  // namespace zor2wav
