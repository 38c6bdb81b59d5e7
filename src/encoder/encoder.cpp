#include "encoder/encoder.hpp"

#include <algorithm>
#include <cmath>  // std::fabs, which compiles to an instruction
#include <cstring>
#include <limits>

#include "container/stream_header.hpp"

namespace zor2wav::encoder {
namespace {

constexpr unsigned predictor_rows = 5;  // the rows the format defines
constexpr unsigned max_shift = 12;      // ranges 0-12; 13-15 wrap oddly

using targets = std::array<double, samples_per_frame>;
using nibbles = std::array<std::uint8_t, samples_per_frame>;
using samples = std::array<std::int16_t, samples_per_frame>;

struct trial {
  double error;
  nibbles codes;
  samples decoded;
  channel_state state;
};

std::uint8_t byte0_of(unsigned row, unsigned shift) {
  return static_cast<std::uint8_t>(row << 4 | (max_shift - shift));
}

// 2 to the power shift (at most 12), exactly, without the maths library:
// the library needs the C library alone.
double power_of_two(unsigned shift) { return static_cast<double>(std::uint32_t{1} << shift); }

// The 4-bit code nearest to v, ties to even as nearbyint rounds them, within
// -8..7; without the maths library. v is clamped first, so that the
// conversion to an integer is always in range (NaN, which no sample makes,
// gives 0).
double nearest_code(double v) {
  v = v > 9.0 ? 9.0 : (v < -9.0 ? -9.0 : (v == v ? v : 0.0));
  const auto whole = static_cast<int>(v);  // toward zero
  double below = static_cast<double>(whole);
  if (below > v) {
    below -= 1.0;  // v negative with a fraction: the integer below it
  }
  const double fraction = v - below;  // exact: both are small
  double nearest = below;
  if (fraction > 0.5 || (fraction == 0.5 && static_cast<int>(below) % 2 != 0)) {
    nearest = below + 1.0;
  }
  return std::clamp(nearest, -8.0, 7.0);
}

// Runs the decoder's arithmetic over the frame for one row and shift,
// choosing each code as the one nearest to the prediction's residual. Stops
// early once the error reaches give_up: that trial cannot win.
void simulate(const targets& x, std::uint8_t byte0, channel_state state, double give_up,
              trial& out) {
  const predictor& row = predictor_of(byte0);
  const unsigned shift = code_shift(byte0);
  const double step = power_of_two(shift);
  double s1 = state.s1;
  double s2 = state.s2;
  double error = 0.0;
  for (std::size_t i = 0; i < samples_per_frame; ++i) {
    const double residual = x[i] - predict(0.0, row, s1, s2);
    // Clamped before the conversion, which is then always defined.
    const double code = nearest_code(residual / step);
    auto nibble = static_cast<unsigned>(static_cast<int>(code) & 15);
    double v = predict(scaled_code(nibble, shift), row, s1, s2);
    std::int16_t sample = sample_from_value(v);
    double miss = x[i] - sample;
    // The truncation of negative values can make the neighbouring code the
    // closer one: try it on the side of the miss.
    const double other_code = code + (miss > 0.0 ? 1.0 : -1.0);
    if (miss != 0.0 && other_code >= -8.0 && other_code <= 7.0) {
      const auto other_nibble = static_cast<unsigned>(static_cast<int>(other_code) & 15);
      const double other_v = predict(scaled_code(other_nibble, shift), row, s1, s2);
      const std::int16_t other_sample = sample_from_value(other_v);
      const double other_miss = x[i] - other_sample;
      if (std::fabs(other_miss) < std::fabs(miss)) {
        nibble = other_nibble;
        v = other_v;
        sample = other_sample;
        miss = other_miss;
      }
    }
    s2 = s1;
    s1 = v;
    error += miss * miss;
    out.codes[i] = static_cast<std::uint8_t>(nibble);
    out.decoded[i] = sample;
    if (error >= give_up) {
      out.error = error;
      return;
    }
  }
  out.error = error;
  out.state = {s1, s2};
}

// The smallest shift whose codes span the open-loop residuals of a row: a
// good first guess that makes the exhaustive search stop early.
unsigned estimated_shift(const targets& x, unsigned row_index, channel_state state) {
  const predictor& row = predictor_table[row_index];
  double s1 = state.s1;
  double s2 = state.s2;
  double largest = 0.0;
  for (const double target : x) {
    largest = std::max(largest, std::fabs(target - predict(0.0, row, s1, s2)));
    s2 = s1;
    s1 = target;
  }
  unsigned shift = 0;
  while (shift < max_shift && largest > 7.0 * power_of_two(shift)) {
    ++shift;
  }
  return shift;
}

// A path of the beam search: the codes so far and where they leave the
// decoder.
struct path {
  double error;
  double s1;
  double s2;
  nibbles codes;
  samples decoded;
};

// The codes for one row and shift by a search over paths: after each sample
// the beam_width paths of least error so far are kept, each extended by the
// code nearest its residual and the two beside it. It finds frames the
// one-code-at-a-time choice misses, where a code that is worse now leaves a
// history that serves the next samples better.
void search_codes(const targets& x, std::uint8_t byte0, channel_state state, double give_up, trial& out) {
  constexpr std::size_t beam_width = 8;
  constexpr std::size_t children_per_path = 3;
  const predictor& row = predictor_of(byte0);
  const unsigned shift = code_shift(byte0);
  const double step = power_of_two(shift);
  std::array<path, beam_width> beam{};
  std::array<path, beam_width * children_per_path> children{};
  std::array<std::size_t, beam_width * children_per_path> order{};
  beam[0] = {0.0, state.s1, state.s2, {}, {}};
  std::size_t paths = 1;
  for (std::size_t i = 0; i < samples_per_frame; ++i) {
    std::size_t count = 0;
    for (std::size_t p = 0; p < paths; ++p) {
      const path& from = beam[p];
      const double nearest = nearest_code((x[i] - predict(0.0, row, from.s1, from.s2)) / step);
      for (double code = std::max(nearest - 1.0, -8.0); code <= std::min(nearest + 1.0, 7.0); code += 1.0) {
        const auto nibble = static_cast<unsigned>(static_cast<int>(code) & 15);
        const double v = predict(scaled_code(nibble, shift), row, from.s1, from.s2);
        const std::int16_t sample = sample_from_value(v);
        const double miss = x[i] - sample;
        const double error = from.error + miss * miss;
        if (error >= give_up) {
          continue;
        }
        path& child = children[count++];
        child = from;
        child.error = error;
        child.s2 = from.s1;
        child.s1 = v;
        child.codes[i] = static_cast<std::uint8_t>(nibble);
        child.decoded[i] = sample;
      }
    }
    if (count == 0) {
      out.error = give_up;
      return;
    }
    for (std::size_t c = 0; c < count; ++c) {
      order[c] = c;
    }
    paths = std::min(count, beam_width);
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(paths),
                      order.begin() + static_cast<std::ptrdiff_t>(count),
                      [&](std::size_t a, std::size_t b) { return children[a].error < children[b].error; });
    for (std::size_t p = 0; p < paths; ++p) {
      beam[p] = children[order[p]];
    }
  }
  const path& best = beam[0];
  out.error = best.error;
  out.codes = best.codes;
  out.decoded = best.decoded;
  out.state = {best.s1, best.s2};
}

}  // namespace

frame encode_frame(std::span<const std::int16_t> input, channel_state& state, bool first_frame,
                   std::span<std::int16_t, samples_per_frame> decoded) {
  targets x{};
  for (std::size_t i = 0; i < std::min(input.size(), samples_per_frame); ++i) {
    x[i] = input[i];
  }
  const unsigned rows = first_frame ? 1 : predictor_rows;

  // The one-code-at-a-time choice for every row and shift, keeping the few
  // best; then the search over paths for those, from which the least error wins.
  constexpr std::size_t searched = 3;
  struct ranked {
    double error;
    std::uint8_t byte0;
  };
  std::array<ranked, searched> leaders{};
  leaders.fill({std::numeric_limits<double>::infinity(), 0});
  trial best{};
  best.error = std::numeric_limits<double>::infinity();
  std::uint8_t best_byte0 = 0;
  trial candidate{};
  const auto consider = [&](std::uint8_t byte0) {
    simulate(x, byte0, state, leaders.back().error, candidate);
    if (candidate.error < best.error) {
      best = candidate;
      best_byte0 = byte0;
    }
    if (candidate.error < leaders.back().error &&
        std::none_of(leaders.begin(), leaders.end(), [&](const ranked& r) { return r.byte0 == byte0 && r.error < INFINITY; })) {
      leaders.back() = {candidate.error, byte0};
      std::sort(leaders.begin(), leaders.end(), [](const ranked& a, const ranked& b) { return a.error < b.error; });
    }
  };
  for (unsigned row = 0; row < rows; ++row) {
    consider(byte0_of(row, estimated_shift(x, row, state)));
  }
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned shift = 0; shift <= max_shift; ++shift) {
      consider(byte0_of(row, shift));
    }
  }
  for (const ranked& leader : leaders) {
    if (leader.error == std::numeric_limits<double>::infinity() || best.error == 0.0) {
      break;
    }
    search_codes(x, leader.byte0, state, best.error, candidate);
    if (candidate.error < best.error) {
      best = candidate;
      best_byte0 = leader.byte0;
    }
  }

  frame out{};
  out[0] = best_byte0;
  out[1] = 0;
  for (std::size_t i = 0; i < samples_per_frame / 2; ++i) {
    out[2 + i] = static_cast<std::uint8_t>(best.codes[2 * i] | best.codes[2 * i + 1] << 4);
  }
  state = best.state;
  std::copy(best.decoded.begin(), best.decoded.end(), decoded.begin());
  return out;
}

std::optional<payload_layout> layout_of(std::uint64_t sample_frames, std::uint32_t channel_count) {
  if (!decodable_channel_count(channel_count)) {
    return std::nullopt;
  }
  const std::uint64_t adpcm_frames = sample_frames / samples_per_frame + (sample_frames % samples_per_frame != 0);
  const std::uint64_t blocks = adpcm_frames / frames_per_block + (adpcm_frames % frames_per_block != 0);
  const bool marker = adpcm_frames % frames_per_block != 0;
  // Compared before multiplying, so that nothing wraps.
  if (adpcm_frames >= std::uint64_t{UINT32_MAX} / adpcm_frame_bytes) {
    return std::nullopt;
  }
  const std::uint64_t channel_length = marker ? (adpcm_frames + 1) * adpcm_frame_bytes : blocks * block_bytes;
  if (channel_length > UINT32_MAX) {
    return std::nullopt;
  }
  return payload_layout{adpcm_frames, static_cast<std::uint32_t>(channel_length),
                        blocks * block_bytes * channel_count};
}

void encode_payload(const std::int16_t* samples_in, std::uint64_t sample_frames, std::uint32_t channel_count,
                    const payload_layout& layout, std::uint8_t* payload, std::int16_t* decoded) {
  const std::size_t channels = channel_count;
  if (layout.payload_bytes == 0) {
    return;  // no samples; payload may be null
  }
  std::memset(payload, 0, static_cast<std::size_t>(layout.payload_bytes));
  std::array<channel_state, 2> states{};
  std::array<std::int16_t, samples_per_frame> channel_samples{};
  std::array<samples, 2> decoded_frame{};
  for (std::uint64_t j = 0; j < layout.adpcm_frames; ++j) {
    const std::uint64_t first = j * samples_per_frame;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(samples_per_frame, sample_frames - first));
    const std::uint64_t block = j / frames_per_block;
    for (std::size_t c = 0; c < channels; ++c) {
      for (std::size_t i = 0; i < count; ++i) {
        channel_samples[i] = samples_in[(first + i) * channels + c];
      }
      const frame f = encode_frame(std::span(channel_samples).first(count), states[c], j == 0, decoded_frame[c]);
      const std::uint64_t offset = (block * channels + c) * block_bytes + (j % frames_per_block) * adpcm_frame_bytes;
      std::copy(f.begin(), f.end(), payload + offset);
    }
    if (decoded != nullptr) {
      std::int16_t* out = decoded + first * channels;
      for (std::size_t i = 0; i < samples_per_frame; ++i) {
        for (std::size_t c = 0; c < channels; ++c) {
          out[i * channels + c] = decoded_frame[c][i];
        }
      }
    }
  }
  const std::uint64_t in_last_block = layout.adpcm_frames % frames_per_block;
  if (in_last_block != 0) {
    const std::uint64_t last_block = layout.adpcm_frames / frames_per_block;
    for (std::size_t c = 0; c < channels; ++c) {
      const std::uint64_t offset = (last_block * channels + c) * block_bytes + in_last_block * adpcm_frame_bytes;
      std::copy(end_marker.begin(), end_marker.end(), payload + offset);
    }
  }
}

}  // namespace zor2wav::encoder
