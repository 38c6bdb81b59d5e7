/*
 * Fills in a stream's WAV header from the fixed template and computes how many PCM bytes fit
 * within a file-size limit.
 */
#include "wav/wav_header.hpp"

#include "io/little_endian.hpp"

namespace zor2wav {

std::array<std::uint8_t, wav_header_bytes> make_wav_header(std::uint32_t channel_count,
                                                           std::uint32_t sample_rate,
                                                           std::uint32_t data_size) {
  std::array<std::uint8_t, wav_header_bytes> header = wav_header_template;
  const auto block_align = static_cast<std::uint16_t>(2 * channel_count);
  // The RIFF size counts the 36 header bytes after its own field plus the data, which is the file
  // length minus 8.
  put_u32le(&header[riff_size_offset], data_size + 36);
  put_u16le(&header[22], static_cast<std::uint16_t>(channel_count));
  put_u32le(&header[24], sample_rate);
  put_u32le(&header[28], block_align * sample_rate);
  put_u16le(&header[32], block_align);
  put_u32le(&header[data_size_offset], data_size);
  return header;
}

std::uint64_t max_wav_data_bytes(std::uint32_t channel_count, std::uint64_t max_file_bytes) {
  const std::uint64_t pcm_frame_bytes = 2 * std::uint64_t{channel_count};
  if (pcm_frame_bytes == 0 || max_file_bytes <= wav_header_bytes) {
    return 0;
  }
  // Rounded down to whole frames: with the 2^32 limit and stereo, (4294967296 − 44) / 4 × 4 =
  // 4294967252.
  return (max_file_bytes - wav_header_bytes) / pcm_frame_bytes * pcm_frame_bytes;
}

}  // namespace zor2wav
