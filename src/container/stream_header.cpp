/*
 * Reads and writes the 2048-byte stream header. Parsing checks the four magic bytes, then takes
 * three little-endian 32-bit fields and the name; serializing starts from zeros and fills the same
 * places through set_payload_fields and set_stream_name. payload_size_of turns a header's
 * per-channel length into the bytes its payload takes.
 */
#include "container/stream_header.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "io/little_endian.hpp"

namespace zor2wav {
namespace {

constexpr std::array<std::uint8_t, 4> stream_magic{'Z', 'O', 'R', 'F'};
constexpr std::size_t channel_length_offset = 8;
constexpr std::size_t channel_count_offset = 12;
constexpr std::size_t sample_rate_offset = 24;
constexpr std::size_t stream_name_offset = 52;

}  // namespace

std::optional<stream_header> parse_stream_header(
    std::span<const std::uint8_t, stream_header_bytes> bytes) {
  // Only the magic is checked, so any channel count or length passes through to the caller.
  if (std::memcmp(bytes.data(), stream_magic.data(), stream_magic.size()) != 0) {
    return std::nullopt;
  }
  // The name runs to the first NUL within its 16 bytes, or all 16 when there is none; nothing past
  // the field is read.
  const auto* name = reinterpret_cast<const char*>(bytes.data() + stream_name_offset);
  return stream_header{
      get_u32le(bytes.data() + channel_length_offset),
      get_u32le(bytes.data() + channel_count_offset),
      get_u32le(bytes.data() + sample_rate_offset),
      std::string_view(name, static_cast<std::size_t>(std::find(name, name + stream_name_bytes, '\0') - name)),
  };
}

std::array<std::uint8_t, stream_header_bytes> serialize_stream_header(const stream_header& header) {
  std::array<std::uint8_t, stream_header_bytes> bytes{};
  set_payload_fields(bytes, header.channel_length, header.channel_count, header.sample_rate);
  set_stream_name(bytes, header.stream_name);
  return bytes;
}

void set_payload_fields(std::span<std::uint8_t, stream_header_bytes> bytes, std::uint32_t channel_length,
                        std::uint32_t channel_count, std::uint32_t sample_rate) {
  std::copy(stream_magic.begin(), stream_magic.end(), bytes.begin());
  put_u32le(bytes.data() + channel_length_offset, channel_length);
  put_u32le(bytes.data() + channel_count_offset, channel_count);
  put_u32le(bytes.data() + sample_rate_offset, sample_rate);
}

void set_stream_name(std::span<std::uint8_t, stream_header_bytes> bytes, std::string_view name) {
  // A longer name is cut to 16 bytes; a shorter one keeps the zeros after it as its terminator.
  name = name.substr(0, stream_name_bytes);
  const auto field = bytes.subspan<stream_name_offset, stream_name_bytes>();
  std::fill(field.begin(), field.end(), std::uint8_t{0});
  std::copy(name.begin(), name.end(), field.begin());
}

std::uint64_t payload_size_of(std::uint32_t channel_length, std::uint32_t channel_count) {
  // Example: channel_length 3000 rounds up to 2 blocks, 4096 bytes, and stereo makes 8192; a
  // length of 0 gives 0.
  const std::uint64_t blocks = (std::uint64_t{channel_length} + block_bytes - 1) / block_bytes;
  return blocks * block_bytes * channel_count;
}

}  // namespace zor2wav
