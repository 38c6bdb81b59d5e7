/*
 * Builds 16-bit PCM test signals that repeat exactly for the same arguments, from closed-form
 * formulas and small stateful helpers. Each public generator sizes its buffer with length_of and
 * computes a double for each sample at time i/rate. It then converts that value with to_sample.
 * The noisy generators draw from a noise_source seeded with seed | 1u. In speech, resonators carry
 * filter state from one sample to the next, so its samples must be produced in order.
 */
#include "encoder/signals.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zor2wav::signals {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// A small generator of its own, so that the signals are the same everywhere.
struct noise_source {
  std::uint32_t state;
  // Uniform in [-1, 1).
  double next() {
    // Xorshift steps. Callers force the state odd because a zero state would stay zero forever.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The state spans [0, 2^32), so dividing by 2^31 gives [0, 2), which the subtraction shifts to
    // [-1, 1).
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

std::int16_t to_sample(double x) {
  // Clamping to 32767 keeps the range symmetric, so -32768 never appears. lround rounds halves
  // away from zero.
  return static_cast<std::int16_t>(std::lround(std::clamp(x, -32767.0, 32767.0)));
}

std::size_t length_of(std::uint32_t rate, double seconds) {
  // Truncates toward zero, so 22050 Hz for 0.5 s gives 11025 samples.
  return static_cast<std::size_t>(seconds * rate);
}

// Equal temperament: -24 gives 110 Hz, and 7 gives about 659 Hz.
double note_hz(int semitones_from_a4) { return 440.0 * std::exp2(semitones_from_a4 / 12.0); }

// A plucked tone: a few harmonics under a quick attack and an exponential decay.
double pluck(double hz, double t, double decay) {
  if (t < 0.0) return 0.0;
  // A linear ramp over the first 5 ms avoids a click at the note's start.
  const double attack = std::min(1.0, t / 0.005);
  double tone = 0.0;
  for (int h = 1; h <= 4; ++h) {
    // Harmonic h is weighted 1/h², so the sum never exceeds about 1.42.
    tone += std::sin(two_pi * hz * h * t) / (h * h);
  }
  return attack * std::exp(-t * decay) * tone;
}

// A two-pole resonator at hz with the given bandwidth, as a formant.
struct resonator {
  double a1 = 0.0;
  double a2 = 0.0;
  double y1 = 0.0;
  double y2 = 0.0;
  void tune(double hz, double bandwidth_hz, std::uint32_t rate) {
    // Derives the pole radius from the bandwidth: 60 Hz at 44100 Hz gives r ≈ 0.9957, and narrower
    // bands ring longer.
    const double r = std::exp(-std::numbers::pi * bandwidth_hz / rate);
    a1 = 2.0 * r * std::cos(two_pi * hz / rate);
    a2 = -r * r;
  }
  double next(double x) {
    // The input gain 1 - a1 - a2 makes the gain at 0 Hz exactly 1 for any tuning.
    const double y = (1.0 - a1 - a2) * x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace

std::vector<std::int16_t> sine_sweep(std::uint32_t rate, double seconds, double low_hz,
                                     double high_hz, double amplitude) {
  std::vector<std::int16_t> out(length_of(rate, seconds));
  // Chosen so that low_hz·e^(growth·seconds) equals high_hz. For a sweep from 40 to 12000 Hz over
  // 2 s, growth is ln(300)/2 ≈ 2.85 per second.
  const double growth = std::log(high_hz / low_hz) / seconds;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // The phase is the integral of the exponentially rising frequency.
    const double phase = two_pi * low_hz * (std::exp(growth * t) - 1.0) / growth;
    out[i] = to_sample(amplitude * std::sin(phase));
  }
  return out;
}

std::vector<std::int16_t> noise_burst(std::uint32_t rate, double seconds, double amplitude,
                                      std::uint32_t seed) {
  std::vector<std::int16_t> out(length_of(rate, seconds));
  noise_source noise{seed | 1u};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // Rises over 2 ms, then falls to e^-6 (about 0.25 %) by the last sample, whatever the length.
    const double envelope = std::min(1.0, t / 0.002) * std::exp(-t * 6.0 / seconds);
    out[i] = to_sample(amplitude * envelope * noise.next());
  }
  return out;
}

std::vector<std::int16_t> music(std::uint32_t rate, double seconds, std::uint32_t channels,
                                std::uint32_t seed) {
  // A minor pentatonic melody in eighth notes, semitones from A4.
  constexpr int melody[] = {0, 3, 5, 7, 10, 7, 5, 3, 0, -2, 0, 3, 7, 5, 3, 0};
  constexpr int bass[] = {-24, -24, -19, -17};  // A2, A2, D3, E3: one per bar
  constexpr double beat = 0.25;                 // seconds per eighth note
  const std::size_t length = length_of(rate, seconds);
  std::vector<std::int16_t> out(length * channels);
  noise_source noise{seed | 1u};
  for (std::size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Counts eighth notes. For example, t = 1.3 s is step 5, 0.05 s into it, which plays melody[5]
    // = 7, about 659 Hz.
    const auto step = static_cast<std::size_t>(t / beat);
    const double in_step = t - static_cast<double>(step) * beat;
    const double lead = 0.22 * pluck(note_hz(melody[step % std::size(melody)]), in_step, 6.0);
    // A bar is eight steps (2 s). The melody repeats every 4 s and the bass every 8 s.
    const std::size_t bar = step / 8;
    const double in_bar = t - static_cast<double>(bar) * 8 * beat;
    const int root = bass[bar % std::size(bass)];
    const double low = 0.28 * pluck(note_hz(root), in_bar, 1.5);
    // The offsets 24, 27 and 31 form a minor triad two octaves above the root, for example A4, C5
    // and E5 for a root of -24.
    const double pad = 0.06 * (std::sin(two_pi * note_hz(root + 24) * t) +
                               std::sin(two_pi * note_hz(root + 27) * t) +
                               std::sin(two_pi * note_hz(root + 31) * t));
    // A hi-hat on every second eighth: a short burst of noise.
    const double hat = step % 2 == 1 ? 0.06 * std::exp(-in_step * 60.0) * noise.next() : 0.0;
    if (channels == 1) {
      out[i] = to_sample(32767.0 * (lead + low + pad + hat));
    } else {
      // Any channel count other than 1 writes interleaved pairs. The left channel favours the lead
      // and the right channel favours the hi-hat.
      out[2 * i] = to_sample(32767.0 * (0.8 * lead + low + 0.6 * pad + 0.3 * hat));
      out[2 * i + 1] = to_sample(32767.0 * (0.4 * lead + low + 0.6 * pad + 0.9 * hat));
    }
  }
  return out;
}

std::vector<std::int16_t> pink_noise(std::uint32_t rate, double seconds, double amplitude,
                                     std::uint32_t seed) {
  std::vector<std::int16_t> out(length_of(rate, seconds));
  noise_source noise{seed | 1u};
  // Paul Kellet's economy filter: three one-pole sections whose sum falls
  // close to 3 dB per octave across the audible range.
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  for (std::int16_t& sample : out) {
    const double white = noise.next();
    // The three sections keep state between samples. Their different decay rates give low
    // frequencies more weight.
    b0 = 0.99765 * b0 + white * 0.0990460;
    b1 = 0.96300 * b1 + white * 0.2965164;
    b2 = 0.57000 * b2 + white * 1.0526913;
    sample = to_sample(amplitude * 0.25 * (b0 + b1 + b2 + white * 0.1848));
  }
  return out;
}

std::vector<std::int16_t> tones(std::uint32_t rate, double seconds, double amplitude) {
  std::vector<std::int16_t> out(length_of(rate, seconds));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // The 5 kHz tone is kept only below half the sample rate, so it is dropped at 8000 Hz rather
    // than aliasing.
    const double high = 5000.0 * 2.0 < rate ? 0.05 * std::sin(two_pi * 5000.0 * t) : 0.0;
    out[i] = to_sample(amplitude * (0.3 * std::sin(two_pi * 220.0 * t) + 0.3 * std::sin(two_pi * 277.18 * t) +
                                    0.3 * std::sin(two_pi * 329.63 * t) + high));
  }
  return out;
}

std::vector<std::int16_t> speech(std::uint32_t rate, double seconds, std::uint32_t seed) {
  // Formant frequencies of five vowels (a, e, i, o, u), in Hz.
  constexpr double vowels[5][3] = {
      {730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010}, {570, 840, 2410}, {300, 870, 2240}};
  constexpr double syllable = 0.22;  // seconds, a pause every fourth
  std::vector<std::int16_t> out(length_of(rate, seconds));
  noise_source noise{seed | 1u};
  std::array<resonator, 3> formants{};
  double phase = 0.0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const auto index = static_cast<std::size_t>(t / syllable);
    const double in_syllable = t / syllable - static_cast<double>(index);
    // This syllable's target vowel equals the next syllable's starting vowel, (index+1)·3 + seed,
    // so the formants glide without jumps.
    const double* from = vowels[(index * 3 + seed) % 5];
    const double* to = vowels[(index * 3 + seed + 3) % 5];
    // Retunes only every 32 samples. The resonators keep their history across retunes.
    if (i % 32 == 0) {
      for (std::size_t f = 0; f < 3; ++f) {
        // Capped at 0.45·rate to stay below Nyquist, for example 3600 Hz at 8000 Hz.
        const double hz = std::min(from[f] + (to[f] - from[f]) * in_syllable, 0.45 * rate);
        formants[f].tune(hz, 60.0 + 40.0 * static_cast<double>(f), rate);
      }
    }
    // Pitch ranges from 90 to 170 Hz: a ±30 Hz wobble at 0.7 Hz, plus 20 Hz that fades over each
    // syllable.
    const double pitch = 120.0 + 30.0 * std::sin(two_pi * 0.7 * t) + 20.0 * (1.0 - in_syllable);
    // Counts periods, and each crossing of 1 emits one pulse. At 150 Hz and 44100 Hz that is about
    // every 294 samples.
    phase += pitch / rate;
    double excitation = 0.0;
    if (phase >= 1.0) {
      phase -= 1.0;
      excitation = 1.0;  // one glottal pulse
    }
    // Every fourth syllable silences the source, but the resonators still ring out their stored
    // state.
    const bool pause = index % 4 == 3;
    const double envelope = pause ? 0.0 : std::sin(std::numbers::pi * in_syllable);
    const double breath = in_syllable < 0.15 && !pause ? 0.05 * noise.next() : 0.0;
    const double source = envelope * (excitation * 40.0 + breath);
    double voice = 0.0;
    for (std::size_t f = 0; f < 3; ++f) {
      // Dividing by f+1 weights the second and third formants by 1/2 and 1/3, so the first
      // dominates.
      voice += formants[f].next(source) / static_cast<double>(f + 1);
    }
    out[i] = to_sample(9000.0 * voice);
  }
  return out;
}

}  // namespace zor2wav::signals
