// Test and demo signals generated in code, as 16-bit PCM.
#pragma once

#include <cstdint>
#include <vector>

namespace zor2wav::signals {

// A sine whose frequency glides exponentially from low_hz to high_hz.
std::vector<std::int16_t> sine_sweep(std::uint32_t rate, double seconds, double low_hz,
                                     double high_hz, double amplitude);

// White noise under a fast attack and an exponential decay, like a drum hit.
std::vector<std::int16_t> noise_burst(std::uint32_t rate, double seconds, double amplitude,
                                      std::uint32_t seed);

// A few bars of a plucked melody over a soft chord and a bass line, with a
// hi-hat; stereo spreads the voices across the two channels (interleaved).
std::vector<std::int16_t> music(std::uint32_t rate, double seconds, std::uint32_t channels,
                                std::uint32_t seed);

// Noise whose power falls 3 dB per octave (equal power per octave), under a
// steady level.
std::vector<std::int16_t> pink_noise(std::uint32_t rate, double seconds, double amplitude,
                                     std::uint32_t seed);

// A held chord of three sines (220, 277 and 330 Hz) with a quiet 5 kHz tone.
std::vector<std::int16_t> tones(std::uint32_t rate, double seconds, double amplitude);

// Voiced syllables: a pulse train whose pitch glides, through three formant
// resonators that move from vowel to vowel, with breath noise between
// syllables and pauses of silence.
std::vector<std::int16_t> speech(std::uint32_t rate, double seconds, std::uint32_t seed);

}  // namespace zor2wav::signals
