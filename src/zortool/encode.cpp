// zortool replace and pack: WAV files encoded into containers with the
// library's encoder, the output written whole or not at all.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "encoder/snr.hpp"
#include "io/platform_files.hpp"
#include "wav/pcm_wav_reader.hpp"
#include "zor2wav.h"
#include "zortool/commands.hpp"
#include "zortool/container_walk.hpp"
#include "zortool/messages.hpp"
#include "zortool/platform.hpp"
#include "zortool/selection.hpp"
#include "zortool/text.hpp"

namespace zor2wav::tool {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t samples_per_adpcm_frame = 28;

// Reads the whole file into memory; on failure error_number holds an errno value for
// open_problem_text.
std::optional<bytes> read_whole_file(const fs::path& path, int& error_number) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // An open that fails without setting errno is reported as a missing file.
    error_number = errno != 0 ? errno : ENOENT;
    return std::nullopt;
  }
  bytes content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A stream error while reading is reported as EIO, and the partial content is dropped.
  if (in.bad()) {
    error_number = EIO;
    return std::nullopt;
  }
  return content;
}

// The WAV's samples, or nothing after a message naming the file and what it is.
std::optional<pcm_wav> read_wav_file(const fs::path& path) {
  const std::string name = text_of(path);
  int error_number = 0;
  const std::optional<bytes> file = read_whole_file(path, error_number);
  if (!file) {
    write_text(stderr, message_line(name, open_problem_text(error_number)));
    return std::nullopt;
  }
  pcm_wav_result result = read_pcm_wav(*file);
  if (!result.wav) {
    write_text(stderr, message_line(name, result.problem));
  }
  // Moved out of the result. It is empty exactly when the problem was printed above.
  return std::move(result.wav);
}

// channel_length comes from zor2wav_encoded_payload_size and goes into the stream header written
// for the payload.
struct encoded_wav {
  std::uint32_t channel_length;
  bytes payload;
  std::uint64_t frames;  // of the WAV
  double snr_db;         // of what the payload decodes to against the WAV
};

// An infinite SNR means the decoded samples match the WAV. The report then reads "encoded
// exactly".
std::string snr_text(double snr) {
  if (std::isinf(snr)) {
    return "exactly";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB SNR", snr);
  return text;
}

// For example, 1 gives "mono", 2 gives "stereo" and 6 gives "6 channels".
std::string channels_text(std::uint32_t channels) {
  return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
}

// The WAV encoded, or nothing after a message; tells when silence was added
// to make whole frames.
std::optional<encoded_wav> encode_wav(const pcm_wav& wav, const std::string& name) {
  // Integer division: a trailing partial frame of samples is not counted.
  const std::uint64_t frames = wav.samples.size() / wav.channel_count;
  std::uint32_t channel_length = 0;
  const std::int64_t size = zor2wav_encoded_payload_size(frames, wav.channel_count, &channel_length);
  // A negative size means the frame count cannot fit in a stream. Sizes above SIZE_MAX are refused
  // too, so the cast for the buffer below cannot truncate.
  if (size < 0 || static_cast<std::uint64_t>(size) > SIZE_MAX) {
    write_text(stderr, message_line(name, "too long for a stream: " + std::to_string(frames) + " sample frames"));
    return std::nullopt;
  }
  encoded_wav out{channel_length, bytes(static_cast<std::size_t>(size)), frames, 0.0};
  // Rounded up to whole 28-sample ADPCM frames: 100 frames gives (100 + 27) / 28 * 28 = 112, so 12
  // frames of silence are added.
  const std::uint64_t whole = (frames + samples_per_adpcm_frame - 1) / samples_per_adpcm_frame * samples_per_adpcm_frame;
  // The encoder's decoded output covers the rounded-up frame count, so this buffer is sized for
  // whole frames times channels.
  std::vector<std::int16_t> decoded(static_cast<std::size_t>(whole) * wav.channel_count);
  const int status = zor2wav_encode_payload(wav.samples.data(), frames, wav.channel_count, out.payload.data(),
                                            out.payload.size(), decoded.data());
  if (status != 0) {
    write_text(stderr, message_line(name, zor2wav_error_text(status)));
    return std::nullopt;
  }
  out.snr_db = snr_db(wav.samples, decoded);
  // Only a padded stream gets this note; it still succeeds.
  if (whole != frames) {
    write_text(stderr, message_line(name, std::to_string(frames) + " sample frames, not a multiple of 28: the stream ends in " +
                                              std::to_string(whole - frames) + " frames of silence"));
  }
  return out;
}

// Writes the container whole or not at all: into a temporary file beside
// out, renamed over it once complete (a link at out is replaced, never
// written through).
bool write_output(const fs::path& out, const bytes& content) {
  // Cleared so that the reason printed below comes from this attempt only.
  errno = 0;
  std::optional<pending_file> file = begin_file(out);
  // Short-circuits: no write without a pending file, and no commit after a short write. A failure
  // at any step leaves out untouched.
  const bool written = file && std::fwrite(content.data(), 1, content.size(), file->get()) == content.size() &&
                       commit_file(*file, existing_file::replace) == commit_result::committed;
  if (!written) {
    // A failure that sets no errno, such as a refused commit, gets a generic reason.
    const std::string reason = errno != 0 ? std::generic_category().message(errno) : "the folder refused it";
    write_text(stderr, message_line(text_of(out), "can't write file (" + reason + ")"));
  }
  return written;
}

// Whether path names the same file as any of others (whatever the spelling).
bool same_file_as_any(const fs::path& path, const std::vector<fs::path>& others) {
  // Only paths that identity_of resolves take part. A path it gives nothing for cannot match.
  std::vector<file_identity> identities;
  for (const fs::path& other : others) {
    if (const std::optional<file_identity> identity = identity_of(other)) {
      identities.push_back(*identity);
    }
  }
  return names_one_of(path, std::span<const file_identity>(identities));
}

// How one later stream decodes after the replacement, against before.
struct stream_change {
  std::uint64_t index;
  std::string name;
  // For example, if only frame 9 differs, this is 10.
  std::uint64_t frames_differing;  // from the start up to the last that differs
  int largest_difference;
};

// Reads both containers through, stream by stream, and compares the
// samples of the streams after `replaced`: the converter carries history
// over, so a stream on the same history slot may start differently.
std::vector<stream_change> later_changes(const bytes& before, const bytes& after, std::uint64_t replaced) {
  // If either buffer fails to open, the result is empty and no change is reported.
  std::vector<stream_change> changes;
  const unique_reader a(zor2wav_open_memory(before.data(), before.size()));
  const unique_reader b(zor2wav_open_memory(after.data(), after.size()));
  if (!a || !b) {
    return changes;
  }
  std::vector<std::int16_t> samples_a(2 * 4096);
  std::vector<std::int16_t> samples_b(2 * 4096);
  zor2wav_stream_info info_a{};
  zor2wav_stream_info info_b{};
  // Steps through both containers in lockstep and stops when either runs out of streams.
  while (zor2wav_next_stream(a.get(), &info_a) > 0 && zor2wav_next_stream(b.get(), &info_b) > 0) {
    stream_change change{info_a.index, info_a.name, 0, 0};
    const std::uint32_t channels = info_a.channel_count;
    std::uint64_t position = 0;
    for (;;) {
      // Every stream is decoded, even those up to and including the replaced one. That keeps each
      // reader's history where the converter would have it.
      const std::int64_t got_a = zor2wav_read_pcm_frames(a.get(), samples_a.data(), 4096);
      const std::int64_t got_b = zor2wav_read_pcm_frames(b.get(), samples_b.data(), 4096);
      // The stream ends at the first end or error from either side; the longer side's remainder is
      // not compared.
      if (got_a <= 0 || got_b <= 0) {
        break;
      }
      // The replaced stream and those before it are read but not compared.
      if (info_a.index > replaced) {
        const auto n = static_cast<std::size_t>(std::min(got_a, got_b)) * channels;
        for (std::size_t i = 0; i < n; ++i) {
          const int difference = std::abs(samples_a[i] - samples_b[i]);
          if (difference > 0) {
            // This is the frame after the last differing one, counted from the stream start. With
            // position 4096, channels 2 and i 5, it is 4096 + 2 + 1 = 4099.
            change.frames_differing = position + i / channels + 1;
            change.largest_difference = std::max(change.largest_difference, difference);
          }
        }
      }
      // Advances by the overlap only, the same count that was compared.
      position += static_cast<std::uint64_t>(std::min(got_a, got_b));
    }
    // Streams that decode identically are left out of the report.
    if (change.frames_differing > 0) {
      changes.push_back(std::move(change));
    }
  }
  return changes;
}

std::string duration_of(std::int64_t frames, std::uint32_t rate) {
  // A negative frame count is an error from zor2wav_stream_frame_count, shown as "?".
  return frames < 0 ? "?" : clock_duration(static_cast<std::uint64_t>(frames), rate);
}

}  // namespace

int run_replace(const replace_settings& settings) {
  const std::string container_name = text_of(settings.container);
  const fs::path out = settings.output.empty() ? settings.container : settings.output;
  // Writing over the container needs --in-place. Without -o, out is the container, so this check
  // then applies.
  if (!settings.in_place && same_file_as_any(out, {settings.container})) {
    write_text(stderr, message_line(text_of(out), "the same file as the container; give --in-place to replace it there"));
    return exit_failed;
  }
  // The output may never replace the WAV being encoded.
  if (same_file_as_any(out, {settings.wav})) {
    write_text(stderr, message_line(text_of(out), "is the WAV file"));
    return exit_failed;
  }
  const std::optional<pcm_wav> wav = read_wav_file(settings.wav);
  if (!wav) {
    return exit_failed;
  }
  int error_number = 0;
  // The whole container is held in memory. The new one is built from it and written in one piece.
  const std::optional<bytes> before = read_whole_file(settings.container, error_number);
  if (!before) {
    write_text(stderr, message_line(container_name, open_problem_text(error_number)));
    return exit_failed;
  }

  // Where the chosen stream's header and payload lie.
  const unique_reader reader(zor2wav_open_memory(before->data(), before->size()));
  if (!reader) {
    write_text(stderr, message_line(container_name, "out of memory"));
    return exit_failed;
  }
  const std::optional<std::uint64_t> index = parse_index(settings.stream);
  const selection_item wanted{settings.stream, !index, index.value_or(0), index.value_or(0)};
  zor2wav_stream_info stream{};
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
  int status = 0;
  // Stops at the first stream chosen by index or exact name.
  while ((status = zor2wav_next_stream(reader.get(), &stream)) > 0 &&
         !item_chooses(wanted, stream.index, name_bytes_of(stream), file_name_text(name_bytes_of(stream)))) {
    ++count;
    // Accumulates the byte offset of the next stream's header. For example, skipping payloads of
    // 100 and 200 gives 2 * ZOR2WAV_STREAM_HEADER_BYTES + 300.
    offset += ZOR2WAV_STREAM_HEADER_BYTES + stream.payload_size;
  }
  if (status <= 0) {
    // Nothing read and no magic at the start means the file is not a container at all, rather than
    // one missing the stream.
    if (count == 0 && zor2wav_walk_end(reader.get()) == ZOR2WAV_END_NO_MAGIC) {
      write_text(stderr, message_line(container_name, not_a_container_text));
      return exit_failed;
    }
    const std::string which = index ? "no stream " + settings.stream : "no stream named '" + settings.stream + "'";
    write_text(stderr, message_line(container_name, which + " (it has " + std::to_string(count) + ")"));
    return exit_failed;
  }
  // The old frame count is taken before re-encoding; it is used only in the report.
  const std::int64_t old_frames = zor2wav_stream_frame_count(reader.get());
  const std::uint64_t payload_start = offset + ZOR2WAV_STREAM_HEADER_BYTES;
  // Clamped to the file's size, so a payload that claims more bytes than remain ends at the file's
  // end.
  const std::uint64_t payload_end = std::min<std::uint64_t>(before->size(), payload_start + stream.payload_size);

  const std::optional<encoded_wav> encoded = encode_wav(*wav, text_of(settings.wav));
  if (!encoded) {
    return exit_failed;
  }
  // The copy includes the chosen stream's old header at offset, which is overwritten in place
  // below.
  bytes after(before->begin(), before->begin() + static_cast<std::ptrdiff_t>(payload_start));
  // The header gets the new channel length, channel count and sample rate.
  zor2wav_write_stream_header(after.data() + offset, encoded->channel_length, wav->channel_count, wav->sample_rate,
                              nullptr);
  after.insert(after.end(), encoded->payload.begin(), encoded->payload.end());
  // Everything after the old payload is kept byte for byte.
  after.insert(after.end(), before->begin() + static_cast<std::ptrdiff_t>(payload_end), before->end());

  // Compared on the two in-memory images before anything is written.
  const std::vector<stream_change> changes = later_changes(*before, after, stream.index);
  // A failed write reports nothing more; write_output has printed why.
  if (!write_output(out, after)) {
    return exit_failed;
  }
  std::string report = stream_subject(container_name, stream.index) + " (" + utf8_with_replacements(stream.name) +
                       "): " + duration_of(old_frames, stream.sample_rate) + " " +
                       channels_text(stream.channel_count) + " " + std::to_string(stream.sample_rate) + " Hz -> " +
                       duration_of(static_cast<std::int64_t>(encoded->frames), wav->sample_rate) + " " +
                       channels_text(wav->channel_count) + " " + std::to_string(wav->sample_rate) + " Hz, encoded " +
                       snr_text(encoded->snr_db) + "\n";
  // One line for each later stream whose decoding changed.
  for (const stream_change& change : changes) {
    report += "stream " + std::to_string(change.index) + " (" + utf8_with_replacements(change.name) +
              ") shares its history: its first " + std::to_string(change.frames_differing) +
              " sample frames decode differently, by up to " + std::to_string(change.largest_difference) + "\n";
  }
  report += "written: " + text_of(out) + "\n";
  write_text(stdout, report);
  return exit_ok;
}

int run_pack(const pack_settings& settings) {
  // The output may not replace any of the WAVs being packed.
  if (same_file_as_any(settings.output, settings.wavs)) {
    write_text(stderr, message_line(text_of(settings.output), "is one of the WAV files"));
    return exit_failed;
  }
  bytes container;
  std::string report;
  bool failed = false;
  for (std::size_t i = 0; i < settings.wavs.size(); ++i) {
    const std::string wav_name = text_of(settings.wavs[i]);
    const std::optional<pcm_wav> wav = read_wav_file(settings.wavs[i]);
    const std::optional<encoded_wav> encoded = wav ? encode_wav(*wav, wav_name) : std::nullopt;
    // A failed WAV is skipped so every bad input gets its message, but the container is then not
    // written.
    if (!encoded) {
      failed = true;
      continue;
    }
    // Names given on the command line go to the first streams; the rest take their file's stem.
    std::string name = i < settings.names.size() ? settings.names[i] : text_of(settings.wavs[i].stem());
    if (name.size() > 16) {
      // Cut before a UTF-8 continuation byte, never within a character.
      std::size_t cut = 16;
      // Backs up from byte 16 past UTF-8 continuation bytes. For example, with 15 ASCII bytes
      // followed by a 2-byte character, name[16] is a continuation byte, so cut becomes 15.
      while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0u) == 0x80u) {
        --cut;
      }
      write_text(stderr, message_line(wav_name, "the stream name '" + name + "' is cut to 16 bytes: '" +
                                                    name.substr(0, cut) + "'"));
      name.resize(cut);
    }
    const std::size_t at = container.size();
    // The header is appended zero-filled, then filled in by the library.
    container.resize(at + ZOR2WAV_STREAM_HEADER_BYTES, 0);
    zor2wav_write_stream_header(container.data() + at, encoded->channel_length, wav->channel_count,
                                wav->sample_rate, name.c_str());
    container.insert(container.end(), encoded->payload.begin(), encoded->payload.end());
    report += "stream " + std::to_string(i) + " (" + utf8_with_replacements(name) + "): " +
              duration_of(static_cast<std::int64_t>(encoded->frames), wav->sample_rate) + " " +
              channels_text(wav->channel_count) + " " + std::to_string(wav->sample_rate) + " Hz, encoded " +
              snr_text(encoded->snr_db) + "\n";
  }
  // The container is written only when every WAV was encoded.
  if (failed || !write_output(settings.output, container)) {
    return exit_failed;
  }
  write_text(stdout, report + "written: " + text_of(settings.output) + "\n");
  return exit_ok;
}

}  // namespace zor2wav::tool
