// The encoder's quality and speed: for each synthesised signal, mono and
// stereo, at 8 to 48 kHz, the signal-to-noise ratio of what the payload
// decodes to against the input, and the input samples encoded per second.
//   encoder_quality [SECONDS]   each signal this long (default 4)
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "encoder/snr.hpp"
#include "encoder/signals.hpp"
#include "zor2wav.h"

namespace {

using namespace zor2wav;
using samples = std::vector<std::int16_t>;

// The name printed in the table and a generator of mono samples from rate, length and seed; some
// generators ignore the seed.
struct signal_case {
  const char* name;
  std::function<samples(std::uint32_t rate, double seconds, std::uint32_t seed)> make;
};

// Alternates left and right samples into one buffer twice the size of left; right must hold at
// least as many samples as left.
samples interleave(const samples& left, const samples& right) {
  samples both;
  both.reserve(2 * left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    both.push_back(left[i]);
    both.push_back(right[i]);
  }
  return both;
}

// The SNR in dB, and the wall time of the encode call alone.
struct measurement {
  double snr;
  double seconds;
};

measurement measure(const samples& pcm, std::uint32_t channels) {
  const std::uint64_t frames = pcm.size() / channels;
  std::uint32_t channel_length = 0;
  const std::int64_t payload_size = zor2wav_encoded_payload_size(frames, channels, &channel_length);
  if (payload_size < 0) {
    std::fprintf(stderr, "encoder_quality: %s\n", zor2wav_error_text(static_cast<int>(payload_size)));
    std::exit(1);
  }
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(payload_size));
  // The encoder's predicted decode covers whole 28-sample frames per channel: for example, 100
  // stereo frames round up to 112, which is 224 values.
  samples decoded((frames + 27) / 28 * 28 * channels);
  const auto start = std::chrono::steady_clock::now();
  // The encoder also writes what its payload decodes to into decoded, so the SNR needs no separate
  // decoding pass. The clock spans only this call, not the allocations before it.
  const int status =
      zor2wav_encode_payload(pcm.data(), frames, channels, payload.data(), payload.size(), decoded.data());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (status != 0) {
    std::fprintf(stderr, "encoder_quality: %s\n", zor2wav_error_text(status));
    std::exit(1);
  }
  return {snr_db(pcm, decoded), took.count()};
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument gives 0 seconds.
  const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
  const signal_case cases[] = {
      {"sweep", [](std::uint32_t rate, double s, std::uint32_t) {
         // The sweep rises from 30 Hz to 0.45 of the rate: 19,845 Hz at 44.1 kHz.
         return signals::sine_sweep(rate, s, 30.0, 0.45 * rate, 16000.0);
       }},
      {"pink noise", [](std::uint32_t rate, double s, std::uint32_t seed) {
         return signals::pink_noise(rate, s, 12000.0, seed);
       }},
      {"tones", [](std::uint32_t rate, double s, std::uint32_t) { return signals::tones(rate, s, 20000.0); }},
      {"speech", [](std::uint32_t rate, double s, std::uint32_t seed) { return signals::speech(rate, s, seed); }},
      {"music", [](std::uint32_t rate, double s, std::uint32_t seed) { return signals::music(rate, s, 1, seed); }},
  };
  const std::uint32_t rates[] = {8000, 22050, 44100, 48000};
  std::printf("%-11s %6s %8s %8s\n", "signal", "rate", "mono dB", "stereo dB");
  double total_samples = 0.0;
  double total_seconds = 0.0;
  for (const signal_case& c : cases) {
    for (const std::uint32_t rate : rates) {
      const samples mono = c.make(rate, seconds, 7);
      // Stereo: two different takes of the signal, one per channel.
      const samples stereo = interleave(mono, c.make(rate, seconds, 11));
      const measurement m = measure(mono, 1);
      const measurement s = measure(stereo, 2);
      // The totals count sample values, both channels for stereo, so the printed speed is all
      // values over all encode time.
      total_samples += static_cast<double>(mono.size() + stereo.size());
      total_seconds += m.seconds + s.seconds;
      std::printf("%-11s %6u %8.2f %9.2f\n", c.name, rate, m.snr, s.snr);
    }
  }
  std::printf("encoding speed: %.2f million samples per second (one thread)\n",
              total_samples / total_seconds / 1e6);
  return 0;
}
