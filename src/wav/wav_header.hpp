// The 16-bit PCM WAV header every converted stream starts with. Pure, so
// that every client writes the same bytes.
//
// WAV header, 44 bytes, integers little-endian:
//   offset  size  field               value
//   0       4     chunk id            "RIFF"
//   4       4     RIFF size           file length - 8
//   8       4     form type           "WAVE"
//   12      4     chunk id            "fmt "
//   16      4     format chunk size   16
//   20      2     format tag          1 (PCM)
//   22      2     channels            channel_count
//   24      4     sample rate         sample_rate
//   28      4     byte rate           block align * sample_rate
//   32      2     block align         2 * channel_count
//   34      2     bits per sample     16
//   36      4     chunk id            "data"
//   40      4     data size           file length - 44
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zor2wav {

inline constexpr std::size_t wav_header_bytes = 44;
inline constexpr std::size_t riff_size_offset = 4;
inline constexpr std::size_t data_size_offset = 40;

// The header with its start values; make_wav_header fills in a stream's.
inline constexpr std::array<std::uint8_t, wav_header_bytes> wav_header_template{
    'R', 'I', 'F', 'F',  // chunk id
    0,   0,   0,   0,    // RIFF size
    'W', 'A', 'V', 'E',  // form type
    'f', 'm', 't', ' ',  // chunk id
    16,  0,   0,   0,    // format chunk size
    1,   0,              // format tag: PCM
    2,   0,              // channels
    0x44, 0xAC, 0, 0,    // sample rate: 44100
    0x10, 0xB1, 2, 0,    // byte rate: 176400
    4,   0,              // block align
    16,  0,              // bits per sample
    'd', 'a', 't', 'a',  // chunk id
    0,   0,   0,   0,    // data size
};

// The size fields are 32-bit: no file grows beyond this.
inline constexpr std::uint64_t max_wav_file_bytes = std::uint64_t{1} << 32;

// The most PCM bytes a file within max_file_bytes holds: whole sample
// frames only.
std::uint64_t max_wav_data_bytes(std::uint32_t channel_count,
                                 std::uint64_t max_file_bytes = max_wav_file_bytes);

// The template with a stream's channels and rate, and data_size as the data
// size (the RIFF size follows from it).
std::array<std::uint8_t, wav_header_bytes> make_wav_header(std::uint32_t channel_count,
                                                           std::uint32_t sample_rate,
                                                           std::uint32_t data_size);

}  // namespace zor2wav
