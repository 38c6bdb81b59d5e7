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
  const auto pcm_frame_bytes = static_cast<std::size_t>(pcm_bytes_of_frames(1, channels));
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
  if (!decodable_channel_count(channel_count)) {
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

namespace {

// The header, the PCM, and the real sizes written into the header at the
// end; out is new, empty and seekable.
stream_outcome write_wav_file(zor2wav_reader* reader, const zor2wav_stream_info& stream, std::FILE* out,
                              const wav_progress& progress, std::uint64_t max_file_bytes) {
  // Data sizes stay whole sample frames and within the 32-bit size fields.
  const std::uint64_t max_data_bytes = max_wav_data_bytes(stream.channel_count, max_file_bytes);
  const std::uint64_t expected_data_bytes =
      stream.payload_size / payload_bytes_per_adpcm_frame * pcm_bytes_per_adpcm_frame;
  const auto provisional = static_cast<std::uint32_t>(std::min(expected_data_bytes, max_data_bytes));
  const pcm_result written = write_header_and_pcm(reader, stream, out, provisional, max_data_bytes, progress);
  if (!keeps_file(written.outcome)) {
    return written.outcome;
  }
  const std::uint64_t file_bytes = wav_header_bytes + written.data_bytes;
  if (!write_u32le_at(out, riff_size_offset, static_cast<std::uint32_t>(file_bytes - 8)) ||
      !write_u32le_at(out, data_size_offset, static_cast<std::uint32_t>(file_bytes - wav_header_bytes))) {
    return stream_outcome::cannot_write;
  }
  return written.outcome;
}

// Holds the target's name lock, if it has one, for its scope.
class holding_names {
 public:
  explicit holding_names(const name_lock* names) : names_(names) {
    if (names_ != nullptr) {
      names_->lock();
    }
  }
  ~holding_names() {
    if (names_ != nullptr) {
      names_->unlock();
    }
  }
  holding_names(const holding_names&) = delete;
  holding_names& operator=(const holding_names&) = delete;

 private:
  const name_lock* names_;
};

// The files that target.path may not be: call with the names held.
std::vector<file_identity> files_to_keep(const wav_file_target& target) {
  std::vector<file_identity> keep;
  if (target.written != nullptr) {
    keep = *target.written;
  }
  if (target.container) {
    keep.push_back(*target.container);
  }
  return keep;
}

// What can be made of the target's path now: left alone, refused, or free.
stream_outcome check_target(const wav_file_target& target) {
  if (!target.path) {
    return stream_outcome::cannot_create;
  }
  if (target.existing == existing_file::keep && identity_at(*target.path)) {
    return stream_outcome::left_alone;
  }
  return may_write_file_at(*target.path, files_to_keep(target)) ? stream_outcome::converted
                                                                 : stream_outcome::cannot_create;
}

// The stream's file failed with outcome: reads what the target says of the
// rest of the stream. cannot_read when that read fails.
stream_outcome after_failure(zor2wav_reader* reader, const zor2wav_stream_info& stream,
                             const wav_file_target& target, stream_outcome outcome) {
  bool decode = target.after_failure == failed_stream_reading::to_the_end;
  if (!decode && outcome == stream_outcome::cannot_create && target.path && target.written != nullptr) {
    const holding_names hold(target.names);
    decode = names_one_of(*target.path, std::span<const file_identity>(*target.written));
  }
  if (decode && !decode_to_stream_end(reader, stream.channel_count, target.progress.stop_requested)) {
    return stream_outcome::cannot_read;
  }
  return outcome;
}

}  // namespace

stream_result write_stream_file(zor2wav_reader* reader, const zor2wav_stream_info& stream,
                                const wav_file_target& target, std::uint64_t max_file_bytes) {
  if (!decodable_channel_count(stream.channel_count)) {
    return {stream_outcome::unsupported_channel_count, {}};
  }
  stream_outcome checked = stream_outcome::converted;
  {
    const holding_names hold(target.names);
    checked = check_target(target);
  }
  std::optional<pending_file> file =
      checked == stream_outcome::converted ? begin_file(*target.path) : std::nullopt;
  if (!file) {
    checked = checked == stream_outcome::converted ? stream_outcome::cannot_create : checked;
    return {after_failure(reader, stream, target, checked), {}};
  }
  // Every failure removes the temporary file (file's destructor) and says why.
  const stream_outcome outcome = write_wav_file(reader, stream, file->get(), target.progress, max_file_bytes);
  if (!keeps_file(outcome)) {
    const bool read_more = outcome == stream_outcome::cannot_write || outcome == stream_outcome::cannot_allocate;
    return {read_more ? after_failure(reader, stream, target, outcome) : outcome, {}};
  }
  if (!finish_file(*file)) {
    return {stream_outcome::cannot_write, {}};
  }
  // The name is checked again and given while no other thread gives one: a
  // file another thread wrote meanwhile may have that name too.
  const holding_names hold(target.names);
  if (check_target(target) == stream_outcome::cannot_create) {
    return {stream_outcome::cannot_create, {}};
  }
  switch (commit_file(*file, target.existing)) {
    case commit_result::committed:
      if (target.written != nullptr) {
        target.written->push_back(file->identity());
      }
      return {outcome, {}};
    case commit_result::exists:
      return {stream_outcome::left_alone, {}};
    case commit_result::failed:
      break;
  }
  return {stream_outcome::cannot_write, {}};
}

stream_result convert_stream(zor2wav_reader* reader, const zor2wav_stream_info& stream,
                             const wav_destination& destination, std::uint64_t max_file_bytes) {
  std::string path = output_path_of(destination.dest_prefix, destination.output_name);
  wav_file_target target{std::nullopt, destination.container, destination.written, existing_file::replace,
                         failed_stream_reading::stop, destination.progress, nullptr};
  if (path.size() <= max_path_chars) {
    target.path = path_from_code_page(path.c_str());
  }
  stream_result result = write_stream_file(reader, stream, target, max_file_bytes);
  result.output_path = std::move(path);
  return result;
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
