// One stream of a container to one 16-bit PCM WAV file.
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
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "io/little_endian.hpp"
#include "io/platform_files.hpp"
#include "zor2wav.h"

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

// PCM is gathered here and written in pieces of this size, a dot for each:
// the buffer goes out once it holds more than 1 MiB, so a full piece is
// 1 MiB and one more sample. The allocation error names the 1 MiB.
inline constexpr std::size_t staging_buffer_bytes = 1048578;
inline constexpr std::size_t staging_buffer_message_bytes = 1048576;

// The size fields are 32-bit: no file grows beyond this.
inline constexpr std::uint64_t max_wav_file_bytes = std::uint64_t{1} << 32;

std::array<std::uint8_t, wav_header_bytes> make_wav_header(std::uint32_t channel_count,
                                                           std::uint32_t sample_rate,
                                                           std::uint32_t data_size);

// "%04d_%s.wav" of the stream's index and name.
std::string output_name_of(std::uint64_t stream_index, std::string_view stream_name);

// dest_prefix followed by the part of output_name after its last '/' or '\',
// so that no stream name can lead out of the destination directory.
std::string output_path_of(std::string_view dest_prefix, std::string_view output_name);

// Where one stream's WAV file goes, the files it must not replace, and what
// the conversion reports to its caller while it runs.
struct wav_destination {
  std::string_view dest_prefix;
  std::string_view output_name;
  // Never opened for writing: the container being read, and the files this
  // run wrote before, so that no stream replaces another's file.
  std::span<const file_identity> keep;
  bool (*stop_requested)() = nullptr;    // asked between blocks: true removes the file
  void (*piece_written)() = nullptr;     // after each piece of the staging buffer is written
};

// What became of one stream.
enum class stream_outcome {
  converted,
  unsupported_channel_count,  // neither mono nor stereo: no file made
  cannot_create,              // the file could not be created, or is one of `keep`
  cannot_write,               // writing failed: the file is removed
  cannot_read,                // reading the container failed: the file is removed
  cannot_allocate,            // no staging buffer: the file is removed
  size_limit_reached,         // the file was kept, cut at the last sample frame that fits
  stopped,                    // stop_requested said so: the file is removed
};

struct stream_result {
  stream_outcome outcome;
  std::string output_path;
  std::optional<file_identity> kept;  // the file the stream left behind, if any
};

// Writes the WAV file of the reader's current stream, decoding it to its
// end. Prints nothing: the caller reports the result. max_file_bytes exists
// for tests of the size limit.
stream_result convert_stream(zor2wav_reader* reader, const zor2wav_stream_info& stream,
                             const wav_destination& destination,
                             std::uint64_t max_file_bytes = max_wav_file_bytes);

}  // namespace zor2wav
