/*
 * Builds container bytes for the tests: frames with filled data bytes, blocks padded to 128
 * frames, and stream headers through serialize_stream_header, plus whole-file reading and writing
 * and little-endian reads that check their range.
 */
#include "support/container_builder.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "container/stream_header.hpp"
#include "io/little_endian.hpp"

namespace zor2wav::test {

frame_bytes_t make_frame(std::uint8_t filter_and_range, std::uint8_t flag, std::uint8_t data) {
  frame_bytes_t frame{};
  frame[0] = filter_and_range;
  frame[1] = flag;
  std::fill(frame.begin() + 2, frame.end(), data);
  return frame;
}

bytes make_block(const std::vector<frame_bytes_t>& frames, const frame_bytes_t& filler) {
  bytes block;
  // A block is always 128 frames of 16 bytes, 2048 bytes in all: with two frames given, 126 copies
  // of filler follow, and any frames past the 128th are dropped.
  for (std::size_t j = 0; j < 128; ++j) {
    const frame_bytes_t& frame = j < frames.size() ? frames[j] : filler;
    block.insert(block.end(), frame.begin(), frame.end());
  }
  return block;
}

bytes make_header(std::uint32_t channel_length, std::uint32_t channel_count,
                  std::uint32_t sample_rate, std::string_view name) {
  const auto header = serialize_stream_header({channel_length, channel_count, sample_rate, name});
  return bytes(header.begin(), header.end());
}

void append(bytes& a, const bytes& b) { a.insert(a.end(), b.begin(), b.end()); }

void write_file(const std::filesystem::path& path, const bytes& content) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
}

bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t get_u32le(const bytes& b, std::size_t offset) {
  // at on the field's last byte throws out_of_range when the field runs past the end of b; the
  // pointer then steps back to the field's first byte.
  return zor2wav::get_u32le(&b.at(offset + 3) - 3);
}

std::uint16_t get_u16le(const bytes& b, std::size_t offset) {
  return zor2wav::get_u16le(&b.at(offset + 1) - 1);
}

}  // namespace zor2wav::test
