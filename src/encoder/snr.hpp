// How close decoded samples come to the samples that were encoded: the
// signal-to-noise ratio in decibels. Header only, for zortool, the
// benchmarks and the tests alike.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

namespace zor2wav {

// 10 log10 of the signal's energy over the energy of the difference;
// infinite when the two are the same. The spans have one length.
inline double snr_db(std::span<const std::int16_t> original, std::span<const std::int16_t> decoded) {
  double signal = 0.0;
  double noise = 0.0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    const double x = original[i];
    const double miss = x - decoded[i];
    signal += x * x;
    noise += miss * miss;
  }
  return noise == 0.0 ? INFINITY : 10.0 * std::log10(signal / noise);
}

}  // namespace zor2wav
