// Decoder throughput in samples per second (items) and PCM bytes per second,
// mono and stereo, over encoded music and over random frames, next to the
// bare recurrence over the same frames. The decoder is called block by
// block into a buffer that stays in cache; the Api rows read the same frames
// as a container in memory through the library's C API.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bare_recurrence.hpp"
#include "container/stream_header.hpp"
#include "zor2wav.h"
#include "encoder/signals.hpp"
#include "encoder/zor_encoder.hpp"

namespace {

using namespace zor2wav;


// A channel's blocks; stereo payloads alternate left and right blocks.
struct payload {
  std::vector<std::uint8_t> bytes;
  std::uint32_t channels;
  std::size_t blocks() const { return bytes.size() / block_bytes / channels; }
};

payload encoded_music(std::uint32_t channels) {
  encoder::pcm_stream stream{"BENCH", 44100, channels, signals::music(44100, 6.0, channels, 1)};
  // Silence up to whole blocks: every block decodes all of its frames.
  const std::size_t block_samples = frames_per_block * samples_per_frame * channels;
  stream.samples.resize((stream.samples.size() + block_samples - 1) / block_samples * block_samples, 0);
  std::vector<std::uint8_t> bytes = encoder::encode_stream(stream).bytes;
  bytes.erase(bytes.begin(), bytes.begin() + stream_header_bytes);
  return {std::move(bytes), channels};
}

// Any byte pattern, as from a corrupt or hostile file: shifts up to 31 give
// values beyond 32 bits, which take the decoder's slow conversion.
payload random_frames(std::uint32_t channels) {
  std::mt19937 rng(42);
  payload p{std::vector<std::uint8_t>(std::size_t{1} << 20), channels};
  for (std::uint8_t& b : p.bytes) b = static_cast<std::uint8_t>(rng());
  return p;
}

const payload& music_mono() {
  static const payload p = encoded_music(1);
  return p;
}
const payload& music_stereo() {
  static const payload p = encoded_music(2);
  return p;
}
const payload& random_mono() {
  static const payload p = random_frames(1);
  return p;
}
const payload& random_stereo() {
  static const payload p = random_frames(2);
  return p;
}

void count(benchmark::State& state, const payload& p) {
  const auto samples = static_cast<std::int64_t>(p.blocks() * frames_per_block * samples_per_frame * p.channels);
  state.SetItemsProcessed(state.iterations() * samples);
  state.SetBytesProcessed(state.iterations() * samples * 2);
}

void decode_mono(benchmark::State& state, const payload& p) {
  std::vector<std::int16_t> pcm(frames_per_block * samples_per_frame);
  channel_state history{};
  for (auto _ : state) {
    for (std::size_t b = 0; b < p.blocks(); ++b) {
      decode_mono_frames(p.bytes.data() + b * block_bytes, frames_per_block, pcm.data(), history);
      benchmark::DoNotOptimize(pcm.data());
      benchmark::ClobberMemory();
    }
  }
  count(state, p);
}

void decode_stereo(benchmark::State& state, const payload& p) {
  std::vector<std::int16_t> pcm(frames_per_block * scratch_samples);
  channel_state left_history{};
  channel_state right_history{};
  for (auto _ : state) {
    for (std::size_t b = 0; b < p.blocks(); ++b) {
      const std::uint8_t* left = p.bytes.data() + 2 * b * block_bytes;
      decode_stereo_frames(left, left + block_bytes, frames_per_block, pcm.data(), left_history,
                           right_history);
      benchmark::DoNotOptimize(pcm.data());
      benchmark::ClobberMemory();
    }
  }
  count(state, p);
}

void bare_mono_loop(benchmark::State& state, const payload& p) {
  std::vector<std::int16_t> pcm(frames_per_block * samples_per_frame);
  channel_state history{};
  for (auto _ : state) {
    for (std::size_t b = 0; b < p.blocks(); ++b) {
      bench::bare_mono(p.bytes.data() + b * block_bytes, frames_per_block, pcm.data(), history);
      benchmark::DoNotOptimize(pcm.data());
      benchmark::ClobberMemory();
    }
  }
  count(state, p);
}

void bare_stereo_loop(benchmark::State& state, const payload& p) {
  std::vector<std::int16_t> pcm(frames_per_block * scratch_samples);
  channel_state left_history{};
  channel_state right_history{};
  for (auto _ : state) {
    for (std::size_t b = 0; b < p.blocks(); ++b) {
      const std::uint8_t* left = p.bytes.data() + 2 * b * block_bytes;
      bench::bare_stereo(left, left + block_bytes, frames_per_block, pcm.data(), left_history,
                         right_history);
      benchmark::DoNotOptimize(pcm.data());
      benchmark::ClobberMemory();
    }
  }
  count(state, p);
}

std::vector<std::uint8_t> container_of(const payload& p) {
  const auto header = serialize_stream_header(
      {static_cast<std::uint32_t>(p.blocks() * block_bytes), p.channels, 44100, "BENCH"});
  std::vector<std::uint8_t> container(header.size() + p.bytes.size());
  std::copy(header.begin(), header.end(), container.begin());
  std::copy(p.bytes.begin(), p.bytes.end(), container.begin() + stream_header_bytes);
  return container;
}

using reader_ptr = std::unique_ptr<zor2wav_reader, decltype(&zor2wav_close)>;

// Every stream read through the library's C API into a buffer of 64 Ki
// frames, as a client would; returns the frames.
std::int64_t read_every_stream(zor2wav_reader* reader, std::vector<std::int16_t>& pcm) {
  constexpr std::size_t chunk_frames = std::size_t{1} << 16;
  pcm.resize(2 * chunk_frames);
  std::int64_t frames = 0;
  zor2wav_stream_info info{};
  while (zor2wav_next_stream(reader, &info) == 1) {
    std::int64_t got = 0;
    while ((got = zor2wav_read_pcm_frames(reader, pcm.data(), chunk_frames)) > 0) {
      benchmark::DoNotOptimize(pcm.data());
      benchmark::ClobberMemory();
      frames += got;
    }
  }
  return frames;
}

// Every stream's frame count, without decoding.
std::int64_t count_every_stream(zor2wav_reader* reader) {
  std::int64_t frames = 0;
  zor2wav_stream_info info{};
  while (zor2wav_next_stream(reader, &info) == 1) {
    frames += std::max<std::int64_t>(zor2wav_stream_frame_count(reader), 0);
  }
  return frames;
}

// The whole payload as one stream of a container in memory.
void through_api(benchmark::State& state, const payload& p) {
  const std::vector<std::uint8_t> container = container_of(p);
  std::vector<std::int16_t> pcm;
  for (auto _ : state) {
    const reader_ptr reader(zor2wav_open_memory(container.data(), container.size()), &zor2wav_close);
    benchmark::DoNotOptimize(read_every_stream(reader.get(), pcm));
  }
  count(state, p);
}

// The same container's length in frames, found without decoding: items and
// bytes are those the decoding would give, for comparison.
void frame_count(benchmark::State& state, const payload& p) {
  const std::vector<std::uint8_t> container = container_of(p);
  for (auto _ : state) {
    const reader_ptr reader(zor2wav_open_memory(container.data(), container.size()), &zor2wav_close);
    benchmark::DoNotOptimize(count_every_stream(reader.get()));
  }
  count(state, p);
}

// A container file named by ZOR2WAV_BENCH_CONTAINER (say 1 GiB, in the page
// cache after the first run), decoded and counted through zor2wav_open_file.
void file_benchmark(benchmark::State& state, const char* path, bool decode) {
  std::vector<std::int16_t> pcm;
  std::int64_t frames = 0;
  for (auto _ : state) {
    const reader_ptr reader(zor2wav_open_file(path), &zor2wav_close);
    if (!reader) {
      state.SkipWithError("cannot open ZOR2WAV_BENCH_CONTAINER");
      return;
    }
    frames = decode ? read_every_stream(reader.get(), pcm) : count_every_stream(reader.get());
  }
  state.counters["frames"] = static_cast<double>(frames);
}

void BM_DecodeMonoMusic(benchmark::State& state) { decode_mono(state, music_mono()); }
void BM_ApiMonoMusic(benchmark::State& state) { through_api(state, music_mono()); }
void BM_ApiStereoMusic(benchmark::State& state) { through_api(state, music_stereo()); }
void BM_ApiMonoRandom(benchmark::State& state) { through_api(state, random_mono()); }
void BM_ApiStereoRandom(benchmark::State& state) { through_api(state, random_stereo()); }
void BM_FrameCountMonoMusic(benchmark::State& state) { frame_count(state, music_mono()); }
void BM_FrameCountStereoMusic(benchmark::State& state) { frame_count(state, music_stereo()); }
void BM_BareMonoMusic(benchmark::State& state) { bare_mono_loop(state, music_mono()); }
void BM_DecodeStereoMusic(benchmark::State& state) { decode_stereo(state, music_stereo()); }
void BM_BareStereoMusic(benchmark::State& state) { bare_stereo_loop(state, music_stereo()); }
void BM_DecodeMonoRandom(benchmark::State& state) { decode_mono(state, random_mono()); }
void BM_BareMonoRandom(benchmark::State& state) { bare_mono_loop(state, random_mono()); }
void BM_DecodeStereoRandom(benchmark::State& state) { decode_stereo(state, random_stereo()); }
void BM_BareStereoRandom(benchmark::State& state) { bare_stereo_loop(state, random_stereo()); }

}  // namespace

BENCHMARK(BM_DecodeMonoMusic);
BENCHMARK(BM_ApiMonoMusic);
BENCHMARK(BM_BareMonoMusic);
BENCHMARK(BM_DecodeStereoMusic);
BENCHMARK(BM_ApiStereoMusic);
BENCHMARK(BM_BareStereoMusic);
BENCHMARK(BM_DecodeMonoRandom);
BENCHMARK(BM_ApiMonoRandom);
BENCHMARK(BM_BareMonoRandom);
BENCHMARK(BM_DecodeStereoRandom);
BENCHMARK(BM_ApiStereoRandom);
BENCHMARK(BM_BareStereoRandom);
BENCHMARK(BM_FrameCountMonoMusic);
BENCHMARK(BM_FrameCountStereoMusic);

int main(int argc, char** argv) {
  if (const char* path = std::getenv("ZOR2WAV_BENCH_CONTAINER")) {
    benchmark::RegisterBenchmark("File/Decode", file_benchmark, path, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("File/FrameCount", file_benchmark, path, false)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
