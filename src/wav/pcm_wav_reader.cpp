/*
 * Parses a RIFF WAVE byte image chunk by chunk, starting after the 12-byte header. It returns the
 * interleaved 16-bit samples of the first data chunk, provided a usable fmt chunk came before it.
 * Each refusal returns no wav and a short text saying what the file is.
 */
#include "wav/pcm_wav_reader.hpp"

#include <cstring>

#include "container/stream_header.hpp"
#include "io/little_endian.hpp"

namespace zor2wav {
namespace {

constexpr std::uint16_t format_pcm = 1;
constexpr std::uint16_t format_float = 3;
constexpr std::uint16_t format_extensible = 0xFFFE;

bool tag_is(std::span<const std::uint8_t> file, std::size_t at, const char* tag) {
  return std::memcmp(file.data() + at, tag, 4) == 0;
}

pcm_wav_result refused(std::string problem) { return {std::nullopt, std::move(problem)}; }

}  // namespace

pcm_wav_result read_pcm_wav(std::span<const std::uint8_t> file) {
  if (file.size() < 12 || !tag_is(file, 0, "RIFF") || !tag_is(file, 8, "WAVE")) {
    return refused("not a WAV file (no RIFF WAVE header)");
  }
  std::optional<pcm_wav> wav;
  // A full 8-byte chunk header must fit at at, so a trailing fragment ends the scan.
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::uint32_t size = get_u32le(file.data() + at + 4);
    const std::size_t body = at + 8;
    const std::size_t available = file.size() - body;
    if (tag_is(file, at, "fmt ")) {
      // Only the first 16 bytes of fmt are read; available guards a declared size that overruns
      // the file's end.
      if (size < 16 || available < 16) {
        return refused("a WAV file whose format chunk is too short");
      }
      const std::uint8_t* fmt = file.data() + body;
      std::uint16_t format = get_u16le(fmt);
      const std::uint16_t channels = get_u16le(fmt + 2);
      const std::uint16_t bits = get_u16le(fmt + 14);
      // The extensible format's sub-format GUID begins with the format tag.
      if (format == format_extensible && size >= 40 && available >= 40) {
        format = get_u16le(fmt + 24);
      }
      if (format == format_float) {
        return refused(std::to_string(bits) + "-bit floating-point WAV; 16-bit PCM is needed");
      }
      if (format != format_pcm) {
        return refused("compressed WAV (format " + std::to_string(format) + "); 16-bit PCM is needed");
      }
      if (bits != 16) {
        return refused(std::to_string(bits) + "-bit PCM WAV; 16-bit PCM is needed");
      }
      if (!decodable_channel_count(channels)) {
        return refused("WAV of " + std::to_string(channels) + " channels; mono or stereo is needed");
      }
      // A later fmt chunk replaces this one, so the one nearest before data wins.
      wav = pcm_wav{channels, get_u32le(fmt + 4), {}};
    } else if (tag_is(file, at, "data")) {
      if (!wav) {
        return refused("a WAV file without a format chunk before its data");
      }
      if (size > available) {
        return refused("a WAV file cut short: its data chunk has " + std::to_string(available) + " of " +
                       std::to_string(size) + " bytes");
      }
      // Bytes that do not fill a whole frame are dropped: a 10-byte stereo chunk (4-byte frames)
      // gives 2 frames, 4 samples.
      const std::size_t frame_bytes = 2 * wav->channel_count;
      wav->samples.resize(size / frame_bytes * wav->channel_count);
      for (std::size_t i = 0; i < wav->samples.size(); ++i) {
        // Each pair of bytes is read as unsigned little-endian and cast to signed, so 0xFFFF
        // becomes -1.
        wav->samples[i] = static_cast<std::int16_t>(get_u16le(file.data() + body + 2 * i));
      }
      return {std::move(wav), {}};
    }
    // Chunks are padded to an even size.
    const std::uint64_t next = std::uint64_t{body} + size + (size & 1u);
    if (next > file.size()) {
      break;
    }
    at = static_cast<std::size_t>(next);
  }
  return refused(wav ? "a WAV file without a data chunk" : "a WAV file without a format chunk");
}

}  // namespace zor2wav
