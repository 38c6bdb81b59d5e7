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
// The largest sample frame (stereo): the staging buffer's slack, since a
// decoded frame may reach past the point where the buffer is written out.
constexpr std::size_t max_frame_bytes = 4;

// The output file of one stream. Once created, unless kept, the destructor
// closes and removes it, so that no failed stream leaves a WAV behind.
struct output_file {
  std::string path;
  unique_file file;
  file_identity identity{};
  bool created = false;
  bool kept = false;

  // A path longer than the format's 511 characters is not created, nor one
  // of the files to keep (the container, the files this run wrote), nor
  // anything but a regular file.
  output_file(std::string file_path, std::span<const file_identity> keep) : path(std::move(file_path)) {
    if (path.size() <= max_path_chars) {
      if (std::optional<created_file> opened = create_regular_file(path.c_str(), keep)) {
        file = std::move(opened->file);
        identity = opened->identity;
        created = true;
      }
    }
  }
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file() {
    file.reset();
    if (created && !kept) {
      std::remove(path.c_str());
    }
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

bool write_bytes(std::FILE* out, const std::uint8_t* bytes, std::size_t count) {
  return std::fwrite(bytes, 1, count, out) == count;
}

bool write_u32le_at(std::FILE* out, std::uint64_t offset, std::uint32_t value) {
  std::array<std::uint8_t, 4> bytes{};
  put_u32le(bytes.data(), value);
  return seek_to(out, offset) && write_bytes(out, bytes.data(), bytes.size());
}

struct pcm_result {
  stream_outcome outcome;
  std::uint64_t data_bytes;
};

// The header with data_bytes as its data size, then the PCM of the stream up
// to max_data_bytes: decoded straight into the staging buffer, which is
// written out each time it is full and more samples follow, and once more
// at the end.
pcm_result write_header_and_pcm(zor2wav_reader* reader, const zor2wav_stream_info& stream,
                                std::FILE* out, std::uint32_t header_data_bytes,
                                std::uint64_t max_data_bytes, const wav_progress& progress) {
  const std::uint32_t channels = stream.channel_count;
  const std::size_t pcm_frame_bytes = 2 * channels;
  const auto header = make_wav_header(channels, stream.sample_rate, header_data_bytes);
  if (!write_bytes(out, header.data(), header.size())) {
    return {stream_outcome::cannot_write, 0};
  }

  const std::unique_ptr<std::uint8_t[]> staging(
      new (std::nothrow) std::uint8_t[staging_buffer_bytes + max_frame_bytes]);
  if (!staging) {
    return {stream_outcome::cannot_allocate, 0};
  }
  const auto report_piece = [&progress](std::size_t bytes) {
    if (progress.piece_written) {
      progress.piece_written(bytes);
    }
  };

  std::uint8_t* const buffer = staging.get();
  std::size_t fill = 0;
  std::uint64_t data_bytes = 0;
  bool cut_at_limit = false;
  for (;;) {
    if (progress.stop_requested != nullptr && progress.stop_requested()) {
      return {stream_outcome::stopped, data_bytes};  // the caller ends the run
    }
    if (fill >= staging_buffer_bytes) {
      report_piece(staging_buffer_bytes);
      if (!write_bytes(out, buffer, staging_buffer_bytes)) {
        return {stream_outcome::cannot_write, data_bytes};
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
        return {stream_outcome::cannot_read, data_bytes};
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
      return {stream_outcome::cannot_read, data_bytes};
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
    const bool written = write_bytes(out, buffer, fill);
    report_piece(fill);
    if (!written) {
      return {stream_outcome::cannot_write, data_bytes};
    }
  }
  return {cut_at_limit ? stream_outcome::size_limit_reached : stream_outcome::converted, data_bytes};
}

}  // namespace

bool decode_to_stream_end(zor2wav_reader* reader, std::uint32_t channel_count, bool (*stop)(),
                          const std::function<void(std::uint64_t frames)>& after_piece) {
  if (channel_count != 1 && channel_count != 2) {
    return true;  // the library decodes nothing of such a stream
  }
  std::array<std::int16_t, 2 * 16384> samples{};
  const std::size_t max_frames = samples.size() / channel_count;
  for (;;) {
    if (stop != nullptr && stop()) {
      return true;
    }
    const std::int64_t frames = zor2wav_read_pcm_frames(reader, samples.data(), max_frames);
    if (frames <= 0) {
      return frames == 0;
    }
    if (after_piece) {
      after_piece(static_cast<std::uint64_t>(frames));
    }
  }
}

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
  output_file out(std::move(path), keep);
  if (!out.file) {
    // Another stream's file is refused too, but this stream's samples still
    // pass through the decoder history, as they did when it replaced that file.
    const bool skipped =
        !names_one_of(out.path.c_str(), destination.written) || decode_to_stream_end(reader, channels);
    return {skipped ? stream_outcome::cannot_create : stream_outcome::cannot_read, out.path, std::nullopt};
  }
  // Every failure removes the file (out's destructor) and says why.
  const stream_outcome outcome =
      write_wav_file(reader, stream, std::move(out.file), destination.progress, max_file_bytes);
  out.kept = keeps_file(outcome);
  return {outcome, out.path, out.kept ? std::optional(out.identity) : std::nullopt};
}

stream_outcome write_wav_file(zor2wav_reader* reader, const zor2wav_stream_info& stream,
                              unique_file file, const wav_progress& progress,
                              std::uint64_t max_file_bytes) {
  // Data sizes stay whole sample frames and within the 32-bit size fields.
  const std::uint64_t max_data_bytes = max_wav_data_bytes(stream.channel_count, max_file_bytes);
  const std::uint64_t expected_data_bytes = stream.payload_size / payload_bytes_per_adpcm_frame * pcm_bytes_per_adpcm_frame;
  const auto provisional = static_cast<std::uint32_t>(std::min(expected_data_bytes, max_data_bytes));
  const pcm_result written =
      write_header_and_pcm(reader, stream, file.get(), provisional, max_data_bytes, progress);
  if (!keeps_file(written.outcome)) {
    return written.outcome;
  }
  const std::uint64_t file_bytes = wav_header_bytes + written.data_bytes;
  if (!write_u32le_at(file.get(), riff_size_offset, static_cast<std::uint32_t>(file_bytes - 8)) ||
      !write_u32le_at(file.get(), data_size_offset, static_cast<std::uint32_t>(file_bytes - wav_header_bytes)) ||
      std::fclose(file.release()) != 0) {
    return stream_outcome::cannot_write;
  }
  return written.outcome;
}

stream_outcome write_wav_stream(zor2wav_reader* reader, const zor2wav_stream_info& stream,
                                std::FILE* out, std::uint32_t data_bytes,
                                const wav_progress& progress) {
  const pcm_result written =
      write_header_and_pcm(reader, stream, out, data_bytes, data_bytes, progress);
  if (written.outcome == stream_outcome::converted && std::fflush(out) != 0) {
    return stream_outcome::cannot_write;
  }
  return written.outcome;
}

}  // namespace zor2wav
