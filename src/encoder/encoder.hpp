// The ADPCM encoder: 16-bit PCM in, a stream's payload out, chosen against
// the decoder's own arithmetic so that what the payload decodes to is known
// exactly. Pure: no I/O, no allocation, no state of its own.
//
// Each frame tries every predictor row 0-4 and range 0-12 and keeps the one
// whose decoded samples are nearest the input (least squared error). The
// first frame of each channel uses row 0, which predicts nothing: the
// payload then decodes to the same samples from any history, as a game's own
// player starting at zero and the converter carrying history over from
// earlier streams both hear it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "adpcm/decoder.hpp"

namespace zor2wav::encoder {

using frame = std::array<std::uint8_t, adpcm_frame_bytes>;

// One frame of up to 28 samples (missing ones count as silence), chosen
// against the decoder history state, which it advances as the decoder will;
// without prediction when first_frame says so. decoded receives the 28
// samples the decoder will produce.
frame encode_frame(std::span<const std::int16_t> samples, channel_state& state, bool first_frame,
                   std::span<std::int16_t, samples_per_frame> decoded);

// How a payload of sample_frames frames is laid out: whole 28-sample ADPCM
// frames, 128 to a 2048-byte block per channel; a last block that is not
// full ends with the end marker after its last frame.
struct payload_layout {
  std::uint64_t adpcm_frames;    // per channel: sample frames rounded up to 28, over 28
  std::uint32_t channel_length;  // the stream header's field
  std::uint64_t payload_bytes;   // every channel's blocks
};

// The layout, or nothing when the channel count is not 1 or 2 or the
// channel length would not fit the header's 32 bits.
std::optional<payload_layout> layout_of(std::uint64_t sample_frames, std::uint32_t channel_count);

// Encodes sample_frames frames of interleaved samples into payload, which
// holds layout.payload_bytes, every byte written (zeros after an end
// marker). decoded, when not empty, receives what the payload decodes to:
// adpcm_frames * 28 frames, interleaved.
void encode_payload(const std::int16_t* samples, std::uint64_t sample_frames, std::uint32_t channel_count,
                    const payload_layout& layout, std::uint8_t* payload, std::int16_t* decoded);

}  // namespace zor2wav::encoder
