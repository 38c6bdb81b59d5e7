// Reads a 16-bit PCM WAV file's samples from its bytes, for encoding: RIFF
// chunks in any order, chunks that are not fmt or data (LIST, fact, cue,
// ...) skipped, WAVE_FORMAT_EXTENSIBLE taken for the format it names. Every
// other kind of WAV is refused with what it is. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zor2wav {

struct pcm_wav {
  std::uint32_t channel_count;  // 1 or 2
  std::uint32_t sample_rate;
  std::vector<std::int16_t> samples;  // interleaved
};

struct pcm_wav_result {
  std::optional<pcm_wav> wav;
  std::string problem;  // when there is no wav: what the file is, in a few words
};

pcm_wav_result read_pcm_wav(std::span<const std::uint8_t> file);

}  // namespace zor2wav
