#include "wav/wav_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "io/little_endian.hpp"
#include "io/platform_files.hpp"

namespace zor2wav {
namespace {

constexpr std::size_t max_path_chars = 511;
// Each 16-byte ADPCM frame of a channel decodes to 28 samples of 2 bytes.
constexpr std::uint64_t adpcm_frame_bytes = 16;
constexpr std::uint64_t pcm_bytes_per_adpcm_frame = 56;
// The largest sample frame (stereo): the staging buffer's slack, since a
// decoded frame may reach past the point where the buffer is written out.
constexpr std::size_t max_frame_bytes = 4;

// The output file of one stream. Unless finish() succeeds, the destructor
// closes and removes it, so that no failed stream leaves a WAV behind.
struct output_file {
  std::string path;
  unique_file file;
  file_identity identity{};

  // A path longer than the format's 511 characters is not created, nor one
  // of the files to keep (the container, the files this run wrote), nor
  // anything but a regular file.
  output_file(std::string file_path, std::span<const file_identity> keep) : path(std::move(file_path)) {
    if (path.size() <= max_path_chars) {
      if (std::optional<created_file> created = create_regular_file(path.c_str(), keep)) {
        file = std::move(created->file);
        identity = created->identity;
      }
    }
  }
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file() {
    if (file) {
      file.reset();
      std::remove(path.c_str());
    }
  }

  bool write(const std::uint8_t* bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, file.get()) == count;
  }

  bool write_u32le_at(std::uint64_t offset, std::uint32_t value) {
    std::array<std::uint8_t, 4> bytes{};
    put_u32le(bytes.data(), value);
    return seek_to(file.get(), offset) && write(bytes.data(), bytes.size());
  }

  // Closes the file and keeps it when the close succeeds.
  bool finish() {
    const bool closed = std::fclose(file.release()) == 0;
    if (!closed) {
      std::remove(path.c_str());
    }
    return closed;
  }
};

// Samples are decoded in the host's order; the file wants little-endian.
void to_little_endian(std::uint8_t* bytes, std::size_t sample_count) {
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < sample_count; ++i) {
      std::int16_t sample = 0;
      std::memcpy(&sample, bytes + 2 * i, 2);
      put_u16le(bytes + 2 * i, static_cast<std::uint16_t>(sample));
    }
  } else {
    static_cast<void>(bytes);
    static_cast<void>(sample_count);
  }
}

// Decodes the rest of the current stream without keeping it; false on a
// read error.
bool skip_stream(zor2wav_reader* reader) {
  std::array<std::int16_t, 2 * 4096> samples{};
  std::int64_t got = 0;
  while ((got = zor2wav_read_pcm_frames(reader, samples.data(), samples.size() / 2)) > 0) {
  }
  return got == 0;
}

void report_piece(const wav_destination& destination) {
  if (destination.piece_written != nullptr) {
    destination.piece_written();
  }
}

}  // namespace

stream_result convert_stream(zor2wav_reader* reader, const zor2wav_stream_info& stream,
                             const wav_destination& destination, std::uint64_t max_file_bytes) {
  std::string path = output_path_of(destination.dest_prefix, destination.output_name);
  const std::uint32_t channels = stream.channel_count;
  if (channels != 1 && channels != 2) {
    return {stream_outcome::unsupported_channel_count, std::move(path), std::nullopt};
  }

  std::vector<file_identity> keep(destination.written.begin(), destination.written.end());
  if (destination.container) {
    keep.push_back(*destination.container);
  }
  if (const std::optional<file_identity> existing = identity_of(path.c_str());
      existing && std::ranges::find(destination.written, *existing) != destination.written.end()) {
    // Another stream's file: refused, but this stream's samples still pass
    // through the decoder history, as they did when it replaced that file.
    return {skip_stream(reader) ? stream_outcome::cannot_create : stream_outcome::cannot_read,
            std::move(path), std::nullopt};
  }
  output_file out(std::move(path), keep);
  // Every failure below removes the file (out's destructor) and says why.
  const auto failed = [&out](stream_outcome outcome) {
    return stream_result{outcome, out.path, std::nullopt};
  };
  if (!out.file) {
    return failed(stream_outcome::cannot_create);
  }

  // Data sizes stay whole sample frames and within the 32-bit size fields.
  const std::size_t pcm_frame_bytes = 2 * channels;
  const std::uint64_t max_data_bytes =
      max_file_bytes > wav_header_bytes ? (max_file_bytes - wav_header_bytes) / pcm_frame_bytes * pcm_frame_bytes
                                        : 0;
  const std::uint64_t expected_data_bytes = stream.payload_size / adpcm_frame_bytes * pcm_bytes_per_adpcm_frame;
  const auto provisional = static_cast<std::uint32_t>(std::min(expected_data_bytes, max_data_bytes));
  const auto header = make_wav_header(channels, stream.sample_rate, provisional);
  if (!out.write(header.data(), header.size())) {
    return failed(stream_outcome::cannot_write);
  }

  const std::unique_ptr<std::uint8_t[]> staging(
      new (std::nothrow) std::uint8_t[staging_buffer_bytes + max_frame_bytes]);
  if (!staging) {
    return failed(stream_outcome::cannot_allocate);
  }

  // PCM is decoded straight into the staging buffer, which is written out
  // with a dot each time it is full and more samples follow, and once more
  // at the end.
  std::uint8_t* const buffer = staging.get();
  std::size_t fill = 0;
  std::uint64_t data_bytes = 0;
  bool cut_at_limit = false;
  for (;;) {
    if (destination.stop_requested != nullptr && destination.stop_requested()) {
      return failed(stream_outcome::stopped);  // the caller ends the run
    }
    if (fill >= staging_buffer_bytes) {
      report_piece(destination);
      if (!out.write(buffer, staging_buffer_bytes)) {
        return failed(stream_outcome::cannot_write);
      }
      fill -= staging_buffer_bytes;
      std::memmove(buffer, buffer + staging_buffer_bytes, fill);
    }
    const std::size_t room = (staging_buffer_bytes - fill + pcm_frame_bytes - 1) / pcm_frame_bytes;
    const std::uint64_t allowed = (max_data_bytes - data_bytes) / pcm_frame_bytes;
    if (allowed == 0) {
      // At the size limit: the stream is cut if it has more to give.
      std::array<std::int16_t, 2> probe{};
      const std::int64_t more = zor2wav_read_pcm_frames(reader, probe.data(), 1);
      if (more < 0) {
        return failed(stream_outcome::cannot_read);
      }
      cut_at_limit = more > 0;
      break;
    }
    // The buffer is an unsigned char array from new[] and fill is even, so
    // this is storage for suitably aligned int16_t samples.
    auto* samples = reinterpret_cast<std::int16_t*>(buffer + fill);
    const std::int64_t frames =
        zor2wav_read_pcm_frames(reader, samples, static_cast<std::size_t>(std::min<std::uint64_t>(room, allowed)));
    if (frames < 0) {
      return failed(stream_outcome::cannot_read);
    }
    if (frames == 0) {
      break;
    }
    const std::size_t bytes = static_cast<std::size_t>(frames) * pcm_frame_bytes;
    to_little_endian(buffer + fill, bytes / 2);
    fill += bytes;
    data_bytes += bytes;
  }
  if (fill > 0) {
    // The last piece is reported after its write, the others before.
    const bool written = out.write(buffer, fill);
    report_piece(destination);
    if (!written) {
      return failed(stream_outcome::cannot_write);
    }
  }

  const std::uint64_t file_bytes = wav_header_bytes + data_bytes;
  if (!out.write_u32le_at(riff_size_offset, static_cast<std::uint32_t>(file_bytes - 8)) ||
      !out.write_u32le_at(data_size_offset, static_cast<std::uint32_t>(file_bytes - wav_header_bytes)) ||
      !out.finish()) {
    return failed(stream_outcome::cannot_write);
  }
  return {cut_at_limit ? stream_outcome::size_limit_reached : stream_outcome::converted, out.path,
          out.identity};
}

}  // namespace zor2wav
