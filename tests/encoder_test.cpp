// The library's encoder: its search finds frames the decoder can produce,
// its history tracking matches zor2wav bit for bit, its payloads decode the
// same from any history, and its round trip keeps the signal-to-noise ratio
// the demo and benchmarks rely on.
#include "encoder/snr.hpp"
#include "encoder/encoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "encoder/signals.hpp"
#include "encoder/zor_encoder.hpp"
#include "zor2wav.h"
#include "support/container_builder.hpp"
#include "support/run_program.hpp"
#include "support/wav_reader.hpp"

namespace zor2wav::test {
namespace {

// Whether every value the frame decodes to, before the wrap to 16 bits, is
// well inside the sample range.
bool stays_within_16_bits(const encoder::frame& frame, channel_state state) {
  const predictor& row = predictor_of(frame[0]);
  const unsigned shift = code_shift(frame[0]);
  for (std::size_t i = 0; i < samples_per_frame; ++i) {
    const unsigned nibble = (frame[2 + i / 2] >> (4 * (i % 2))) & 15u;
    const double v = predict(scaled_code(nibble, shift), row, state.s1, state.s2);
    state = {v, state.s1};
    if (std::fabs(v) > 30000.0) return false;
  }
  return true;
}

// Frames the decoder produces are found again with no error, for every row
// and range, and the encoder's history is the decoder's after its own frame.
TEST(EncodeFrame, FindsEveryRowAndRangeAgainAndTracksTheDecoderHistory) {
  channel_history history;
  std::mt19937 rng(1211);
  for (unsigned row = 0; row < 5; ++row) {
    // Shift 0 is left out: there a target can sit halfway between two codes.
    for (unsigned range = 0; range < 12; ++range) {
      // A random frame whose values stay well inside 16 bits: a wrapped
      // target is not a signal anyone encodes.
      channel_state start{};
      encoder::frame source{};
      std::array<std::int16_t, scratch_samples> target{};
      bool in_range = false;
      for (int attempt = 0; attempt < 10000 && !in_range; ++attempt) {
        start = {static_cast<double>(rng() % 2001) - 1000.0, static_cast<double>(rng() % 2001) - 1000.0};
        source[0] = static_cast<std::uint8_t>(row << 4 | range);
        // Codes -3 to 3, so that the large shifts too find frames in range.
        const auto code = [&rng] { return static_cast<unsigned>(static_cast<int>(rng() % 7) - 3) & 15u; };
        for (std::size_t i = 2; i < adpcm_frame_bytes; ++i) source[i] = static_cast<std::uint8_t>(code() | code() << 4);
        history[history_slot::mono] = start;
        target = {};
        decode_frame(source, target, history_slot::mono, history);
        in_range = stays_within_16_bits(source, start);
      }
      ASSERT_TRUE(in_range) << "row " << row << " range " << range;

      channel_state state = start;
      std::array<std::int16_t, samples_per_frame> predicted{};
      const encoder::frame found = encoder::encode_frame(
          std::span(target).first(samples_per_frame), state, false, predicted);
      history[history_slot::mono] = start;
      std::array<std::int16_t, scratch_samples> decoded{};
      decode_frame(found, decoded, history_slot::mono, history);
      const std::string what = "row " + std::to_string(row) + " range " + std::to_string(range);
      EXPECT_TRUE(std::equal(predicted.begin(), predicted.end(), target.begin())) << what;
      EXPECT_TRUE(std::equal(predicted.begin(), predicted.end(), decoded.begin())) << what;
      EXPECT_EQ(state.s1, history[history_slot::mono].s1) << what;
      EXPECT_EQ(state.s2, history[history_slot::mono].s2) << what;
    }
  }
}

std::vector<std::int16_t> interleave(const std::vector<std::int16_t>& left,
                                     const std::vector<std::int16_t>& right) {
  std::vector<std::int16_t> both;
  for (std::size_t i = 0; i < left.size(); ++i) {
    both.push_back(left[i]);
    both.push_back(right[i]);
  }
  return both;
}

// Encoded, converted by the real executable and read back: the WAVs hold
// exactly what the encoder predicted (a stream after another on the same
// history slot, a marker mid-block, stereo, whole blocks without a marker),
// and the signal comes back with a measured signal-to-noise ratio.
TEST(EncoderRoundTrip, ConvertsBackExactlyAsPredictedWithAHighSignalToNoiseRatio) {
  const auto sweep = signals::sine_sweep(44100, 1.5, 30.0, 8000.0, 20000.0);
  const auto burst = signals::noise_burst(22050, 0.4, 24000.0, 99);
  const auto music = signals::music(32000, 1.0, 2, 5);
  std::vector<std::int16_t> both = interleave(sweep, std::vector<std::int16_t>(sweep.rbegin(), sweep.rend()));
  both.resize(2 * 128 * 28 * 20);  // whole blocks: no end marker
  const std::vector<encoder::pcm_stream> streams{
      {"SWEEP", 44100, 1, sweep},
      {"BURST", 22050, 1, burst},  // decoded from the sweep's history
      {"MUSIC", 32000, 2, music},
      {"BOTH", 44100, 2, both},
  };
  const encoder::encoded_container container = encoder::encode_container(streams);

  scratch_dir dir;
  write_file(dir / "trip_ZOR.DAT", container.bytes);
  std::filesystem::create_directories(dir / "out");
  const run_result run = run_zor2wav({(dir / "trip_ZOR.DAT").string(), (dir / "out").string()});
  ASSERT_EQ(run.exit_status, 0) << run.output;

  struct expectation {
    const char* file;
    double min_snr_db;  // measured, less a margin
  };
  // Measured: sweep 40.0 dB, white noise 21.3 dB (4-bit codes cannot
  // predict it), music 48.4 dB, the stereo sweeps 40.1 dB.
  const expectation expected[] = {
      {"0000_SWEEP.wav", 39.0}, {"0001_BURST.wav", 20.5}, {"0002_MUSIC.wav", 47.0}, {"0003_BOTH.wav", 39.0}};
  for (std::size_t s = 0; s < streams.size(); ++s) {
    SCOPED_TRACE(expected[s].file);
    const auto wav = read_wav(dir / "out" / expected[s].file);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->channels, static_cast<int>(streams[s].channel_count));
    EXPECT_EQ(wav->sample_rate, static_cast<int>(streams[s].sample_rate));
    EXPECT_EQ(wav->samples, container.decoded[s]);
    ASSERT_GE(wav->samples.size(), streams[s].samples.size());
    const double snr = snr_db(streams[s].samples, wav->samples);
    EXPECT_GE(snr, expected[s].min_snr_db);
  }
  // The marker ends a stream within its last frame.
  EXPECT_EQ(container.decoded[0].size(), (sweep.size() + 27) / 28 * 28);
  EXPECT_EQ(container.decoded[3].size(), both.size());
}

std::vector<std::int16_t> read_whole_stream(zor2wav_reader* reader, std::uint32_t channels) {
  std::vector<std::int16_t> samples(std::size_t{1} << 20);
  std::size_t frames = 0;
  for (std::int64_t got = 1; got > 0; frames += static_cast<std::size_t>(std::max<std::int64_t>(got, 0))) {
    got = zor2wav_read_pcm_frames(reader, samples.data() + frames * channels, samples.size() / channels - frames);
    EXPECT_GE(got, 0);
  }
  samples.resize(frames * channels);
  return samples;
}

// A stream sounds the same whatever history it starts with: read after
// loud streams on the same slots (the history the converter reaches there)
// and decoded alone from zero history, it gives the samples the encoder
// predicted, mono and stereo.
TEST(EncodedPayload, DecodesTheSameFromAnyStartingHistory) {
  for (const std::uint32_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    const std::vector<encoder::pcm_stream> streams{
        {"LOUD", 22050, channels, signals::music(22050, 0.5, channels, 3)},
        {"QUIET", 22050, channels, signals::music(22050, 0.7, channels, 9)},
    };
    const encoder::encoded_container container = encoder::encode_container(streams);
    zor2wav_reader* reader = zor2wav_open_memory(container.bytes.data(), container.bytes.size());
    ASSERT_NE(reader, nullptr);
    zor2wav_stream_info info{};
    ASSERT_EQ(zor2wav_next_stream(reader, &info), 1);
    const std::vector<std::int16_t> first = read_whole_stream(reader, channels);
    ASSERT_EQ(zor2wav_next_stream(reader, &info), 1);
    const std::vector<std::int16_t> after_first = read_whole_stream(reader, channels);
    zor2wav_close(reader);

    const std::size_t header_end = container.bytes.size() - info.payload_size;
    const auto channel_length = static_cast<std::uint32_t>(get_u32le(container.bytes, header_end - 2048 + 8));
    std::vector<std::int16_t> alone(container.decoded[1].size() + 64);
    const std::int64_t frames = zor2wav_decode_payload(container.bytes.data() + header_end, info.payload_size,
                                                       channel_length, channels, alone.data(), alone.size() / channels);
    ASSERT_GE(frames, 0);
    alone.resize(static_cast<std::size_t>(frames) * channels);
    EXPECT_EQ(first, container.decoded[0]);
    EXPECT_EQ(after_first, container.decoded[1]);
    EXPECT_EQ(alone, container.decoded[1]);
  }
}

// The sizes at the edge of the header's 32-bit channel length, and what is
// not a stream: the encoder says so before any sample is read.
TEST(EncodedPayload, SizesFollowTheHeadersLimits) {
  struct size_case {
    std::uint64_t frames;
    std::uint32_t channels;
    std::int64_t payload;  // or the error
    std::uint32_t channel_length;
  };
  // The most: 268435454 ADPCM frames and the end marker, 2^32 - 16 bytes.
  constexpr std::uint64_t most_frames = 268435454ull * 28;
  const size_case cases[] = {
      {0, 1, 0, 0},
      {1, 1, 2048, 32},
      {28 * 128, 2, 4096, 2048},
      {28 * 128 + 1, 2, 8192, 2048 + 32},
      {most_frames, 1, 4294967296ll, 4294967280u},
      {most_frames, 2, 2 * 4294967296ll, 4294967280u},
      {most_frames + 1, 1, ZOR2WAV_ERROR_TOO_LONG, 0},
      {UINT64_MAX, 2, ZOR2WAV_ERROR_TOO_LONG, 0},
      {28, 3, ZOR2WAV_ERROR_CHANNEL_COUNT, 0},
  };
  for (const size_case& c : cases) {
    std::uint32_t channel_length = 0;
    EXPECT_EQ(zor2wav_encoded_payload_size(c.frames, c.channels, &channel_length), c.payload) << c.frames;
    EXPECT_EQ(channel_length, c.channel_length) << c.frames;
  }
  std::vector<std::uint8_t> payload(2048);
  const std::int16_t samples[28] = {};
  EXPECT_EQ(zor2wav_encode_payload(samples, 28, 1, payload.data(), 4096, nullptr), ZOR2WAV_ERROR_ARGUMENT);
  EXPECT_EQ(zor2wav_encode_payload(nullptr, 28, 1, payload.data(), 2048, nullptr), ZOR2WAV_ERROR_ARGUMENT);
  EXPECT_EQ(zor2wav_encode_payload(samples, 28, 1, payload.data(), 2048, nullptr), 0);
}

}  // namespace
}  // namespace zor2wav::test
