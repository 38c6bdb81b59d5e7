// libFuzzer target on the public C API, in memory: one input is one
// container, walked and decoded by three means that must agree.
//
//   whole  - a memory reader over an exact-size copy of the input, read 4096
//            frames at a time;
//   pieces - a reader over the same bytes through the io callbacks, read in
//            awkward pieces (1, 27, 57, ... frames, cycling from a point the
//            input picks);
//   model  - a plain walk written here from the container layout, decoding
//            frame by frame with decode_frame, the decoder's one-frame entry.
//
// A fourth reader reads through a source that claims more bytes than it
// has, so that it ends early with a short read, and that may fail every read
// touching one offset the input picks: its streams' frame counts, where
// neither the count nor the reading failed, are the frames read, and without
// failures its samples are the memory reader's.
//
// Any difference in stream infos, samples, results or the walk's end aborts.
// Beyond that: each stream's frame count, asked before its reading by one
// reader and after it by the other, is the frames it gave; every decodable
// stream gives whole 28-sample frames, at most 28 frames per 16 payload bytes
// of a channel that the container really holds; a channel count other than 1
// or 2 is refused with ZOR2WAV_ERROR_CHANNEL_COUNT; and the output buffers
// end where the size asked for ends, so that the sanitizers see any write
// past them. The buffers are kept from input to input: fresh ones would cost
// more than the decoding.
//
// The same bytes are also PCM for the encoder: the first byte's low bit
// chooses mono or stereo, the rest are 16-bit samples (at most 8192). The
// payload must decode, alone from zero history, to exactly what the encoder
// said it would, a whole number of 28-sample frames.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "adpcm/decoder.hpp"
#include "container/stream_header.hpp"
#include "io/little_endian.hpp"
#include "zor2wav.h"

namespace {

using samples_t = std::vector<std::int16_t>;

using zor2wav::block_bytes;
using zor2wav::end_marker;
using zor2wav::get_u32le;
using zor2wav::stream_header_bytes;
constexpr std::size_t whole_read_frames = 4096;
constexpr std::array<std::size_t, 13> piece_frames{1, 27, 57, 2, 28, 29, 55, 56, 3, 83, 113, 255, 4095};

[[noreturn]] void fail(const char* what, std::uint64_t stream) {
  std::fprintf(stderr, "zor2wav api fuzz: %s (stream %llu)\n", what,
               static_cast<unsigned long long>(stream));
  std::abort();
}

void require(bool ok, const char* what, std::uint64_t stream = 0) {
  if (!ok) {
    fail(what, stream);
  }
}

// One stream as the model sees it; its samples are [begin, end) of the
// model's samples.
struct model_stream {
  zor2wav_stream_info info{};
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint64_t available = 0;  // payload bytes the container holds
};

struct workspace {
  std::vector<model_stream> streams;
  int model_end = 0;  // why the model's walk ended
  samples_t model_samples;
  samples_t from_whole;
  samples_t from_pieces;
  // The largest read, stereo; a read of n values gets its last n.
  std::unique_ptr<std::int16_t[]> read_buffer{new std::int16_t[2 * whole_read_frames]};

  std::int16_t* buffer_for(std::size_t values) {
    return read_buffer.get() + 2 * whole_read_frames - values;
  }
};

workspace& work() {
  static workspace w;
  return w;
}

// Copies up to count bytes at offset; the rest of dest stays zero.
std::size_t copy_at(const std::uint8_t* data, std::size_t size, std::uint64_t offset,
                    std::uint8_t* dest, std::size_t count) {
  std::fill_n(dest, count, std::uint8_t{0});
  if (offset >= size) {
    return 0;
  }
  const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
  std::memcpy(dest, data + offset, got);
  return got;
}

void model_decode(const std::uint8_t* data, std::size_t size, std::uint64_t payload_offset,
                  const model_stream& s, zor2wav::channel_history& history, samples_t& out) {
  using zor2wav::history_slot;
  const std::uint32_t channels = s.info.channel_count;
  const std::uint64_t blocks = s.info.payload_size / block_bytes / channels;
  std::array<std::uint8_t, block_bytes> a{};
  std::array<std::uint8_t, block_bytes> b{};
  for (std::uint64_t i = 0; i < blocks; ++i) {
    const std::uint64_t at = payload_offset + i * block_bytes * channels;
    std::size_t got = copy_at(data, size, at, a.data(), block_bytes);
    if (channels == 2) {
      got = got == block_bytes ? copy_at(data, size, at + block_bytes, b.data(), block_bytes) : 0;
    }
    for (std::size_t f = 0; f < got / zor2wav::adpcm_frame_bytes; ++f) {
      const std::uint8_t* fa = a.data() + f * zor2wav::adpcm_frame_bytes;
      if (std::memcmp(fa, end_marker.data(), zor2wav::adpcm_frame_bytes) == 0) {
        break;
      }
      std::array<std::int16_t, zor2wav::scratch_samples> scratch{};
      if (channels == 1) {
        zor2wav::decode_frame(zor2wav::adpcm_frame(fa, zor2wav::adpcm_frame_bytes), scratch,
                              history_slot::mono, history);
      } else {
        const std::uint8_t* fb = b.data() + f * zor2wav::adpcm_frame_bytes;
        zor2wav::decode_frame(zor2wav::adpcm_frame(fa, zor2wav::adpcm_frame_bytes), scratch,
                              history_slot::left, history);
        zor2wav::decode_frame(zor2wav::adpcm_frame(fb, zor2wav::adpcm_frame_bytes), scratch,
                              history_slot::right, history);
      }
      out.insert(out.end(), scratch.begin(),
                       scratch.begin() + static_cast<std::ptrdiff_t>(zor2wav::samples_per_frame * channels));
    }
    if (got < block_bytes) {
      break;
    }
  }
}

// The container walked from its layout alone: header at offset 0, the next
// one after each payload, ending at a header without the magic or a payload
// that reaches the end of the input. Returns why the walk ended.
int model_walk(const std::uint8_t* data, std::size_t size, std::vector<model_stream>& streams,
               samples_t& samples) {
  streams.clear();
  samples.clear();
  zor2wav::channel_history history;
  std::uint64_t offset = 0;
  while (offset < size) {
    std::array<std::uint8_t, stream_header_bytes> header{};
    copy_at(data, size, offset, header.data(), header.size());
    if (std::memcmp(header.data(), "ZORF", 4) != 0) {
      return ZOR2WAV_END_NO_MAGIC;
    }
    model_stream s;
    s.info.index = streams.size();
    std::memcpy(s.info.name, header.data() + 52, 16);
    s.info.channel_count = get_u32le(header.data() + 12);
    s.info.sample_rate = get_u32le(header.data() + 24);
    const std::uint64_t channel_blocks = (std::uint64_t{get_u32le(header.data() + 8)} + block_bytes - 1) / block_bytes;
    s.info.payload_size = channel_blocks * block_bytes * s.info.channel_count;
    const std::uint64_t payload_offset = offset + stream_header_bytes;
    s.available = payload_offset < size ? size - payload_offset : 0;
    s.begin = samples.size();
    if (s.info.channel_count == 1 || s.info.channel_count == 2) {
      model_decode(data, size, payload_offset, s, history, samples);
    }
    s.end = samples.size();
    streams.push_back(s);
    const std::uint64_t stream_bytes = stream_header_bytes + streams.back().info.payload_size;
    if (stream_bytes >= size - offset) {
      return stream_bytes == size - offset ? ZOR2WAV_END_OF_CONTAINER : ZOR2WAV_END_PAYLOAD_CUT;
    }
    offset = payload_offset + streams.back().info.payload_size;
  }
  return ZOR2WAV_END_OF_CONTAINER;
}

// The input as a caller's byte source.
std::int64_t read_input(void* user, std::uint64_t offset, void* buffer, std::size_t size) {
  const auto* input = static_cast<const std::pair<const std::uint8_t*, std::size_t>*>(user);
  require(offset <= input->second && size <= input->second - offset, "read past the io length");
  std::memcpy(buffer, input->first + offset, size);
  return static_cast<std::int64_t>(size);
}

// A source that ends before the length it gave, and fails every read that
// touches fail_at when fails is set.
struct hostile_input {
  const std::uint8_t* data;
  std::size_t size;
  bool fails;
  std::uint64_t fail_at;
};

std::int64_t read_hostile(void* user, std::uint64_t offset, void* buffer, std::size_t size) {
  const auto& input = *static_cast<const hostile_input*>(user);
  if (input.fails && offset <= input.fail_at && input.fail_at - offset < size) {
    return -1;
  }
  return static_cast<std::int64_t>(copy_at(input.data, input.size, offset, static_cast<std::uint8_t*>(buffer),
                                           size));
}

void require_same_info(const zor2wav_stream_info& x, const zor2wav_stream_info& y, std::uint64_t stream) {
  require(x.index == y.index && std::strcmp(x.name, y.name) == 0 &&
              x.channel_count == y.channel_count && x.sample_rate == y.sample_rate &&
              x.payload_size == y.payload_size,
          "stream infos differ", stream);
}

// Reads the current stream to its end, max_frames(call) frames per call;
// returns the last result (0 at the end, or an error).
template <typename frames_for_call>
int64_t read_stream(zor2wav_reader* r, std::uint32_t channels, std::uint64_t stream,
                    frames_for_call max_frames, samples_t& out) {
  out.clear();
  for (std::size_t call = 0;; ++call) {
    const std::size_t frames = max_frames(call);
    // A refused channel count must not be written at all: its buffer is
    // sized as for one that is decoded.
    const std::size_t values = frames * std::clamp<std::uint32_t>(channels, 1, 2);
    std::int16_t* buffer = work().buffer_for(values);
    const int64_t got = zor2wav_read_pcm_frames(r, buffer, frames);
    require(got <= static_cast<int64_t>(frames), "more frames than asked for", stream);
    if (got <= 0) {
      return got;
    }
    out.insert(out.end(), buffer, buffer + got * channels);
  }
}

void check_encoder(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return;
  }
  const std::uint32_t channels = 1 + (data[0] & 1u);
  const std::size_t count = std::min<std::size_t>((size - 1) / 2, 8192) / channels * channels;
  samples_t pcm(count);
  for (std::size_t i = 0; i < count; ++i) {
    pcm[i] = static_cast<std::int16_t>(zor2wav::get_u16le(data + 1 + 2 * i));
  }
  const std::uint64_t frames = count / channels;
  std::uint32_t channel_length = 0;
  const std::int64_t payload_size = zor2wav_encoded_payload_size(frames, channels, &channel_length);
  require(payload_size >= 0, "encoded size refused");
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(payload_size));
  const std::size_t whole = (frames + 27) / 28 * 28;
  samples_t predicted(whole * channels);
  require(zor2wav_encode_payload(pcm.data(), frames, channels, payload.data(), payload.size(), predicted.data()) == 0,
          "encoding failed");
  // Room for one frame more than predicted, which must stay unwritten.
  samples_t decoded((whole + 1) * channels, 12345);
  const std::int64_t got = zor2wav_decode_payload(payload.data(), payload.size(), channel_length, channels,
                                                  decoded.data(), whole + 1);
  require(got == static_cast<std::int64_t>(whole), "payload decodes to another frame count");
  require(std::equal(predicted.begin(), predicted.end(), decoded.begin()), "payload decodes to other samples");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_encoder(data, size);
  // An exact-size copy: a read past the end of the input is an overflow.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
  if (size > 0) {
    std::memcpy(copy.get(), data, size);
  }
  workspace& w = work();
  const int model_end = model_walk(copy.get(), size, w.streams, w.model_samples);
  const std::vector<model_stream>& model = w.streams;

  struct reader_closer {
    void operator()(zor2wav_reader* r) const { zor2wav_close(r); }
  };
  using reader_ptr = std::unique_ptr<zor2wav_reader, reader_closer>;
  const reader_ptr whole(zor2wav_open_memory(copy.get(), size));
  std::pair<const std::uint8_t*, std::size_t> input{copy.get(), size};
  const zor2wav_io io{&read_input, size, &input};
  const reader_ptr pieces(zor2wav_open_io(&io));
  require(whole && pieces, "a reader did not open");

  // Misuse that must be refused without harm.
  zor2wav_stream_info scratch_info{};
  require(zor2wav_next_stream(nullptr, &scratch_info) == ZOR2WAV_ERROR_ARGUMENT &&
              zor2wav_next_stream(pieces.get(), nullptr) == ZOR2WAV_ERROR_ARGUMENT &&
              zor2wav_read_pcm_frames(nullptr, nullptr, 0) == ZOR2WAV_ERROR_ARGUMENT &&
              zor2wav_read_pcm_frames(pieces.get(), nullptr, 1) == ZOR2WAV_ERROR_ARGUMENT,
          "misuse not refused");
  std::int16_t one_frame[2]{};
  require(zor2wav_read_pcm_frames(pieces.get(), one_frame, 1) == 0, "frames before the first stream");

  std::size_t piece = size == 0 ? 0 : (size + data[size / 2]) % piece_frames.size();
  std::uint64_t stream = 0;
  for (;; ++stream) {
    zor2wav_stream_info info_whole{};
    zor2wav_stream_info info_pieces{};
    const int next_whole = zor2wav_next_stream(whole.get(), &info_whole);
    const int next_pieces = zor2wav_next_stream(pieces.get(), &info_pieces);
    require(next_whole == next_pieces, "next_stream results differ", stream);
    require(next_whole == 0 || next_whole == 1, "next_stream failed in memory", stream);
    require((next_whole == 1) == (stream < model.size()), "stream count differs from the model",
            stream);
    if (next_whole == 0) {
      break;
    }
    const model_stream& expected = model[stream];
    require_same_info(info_whole, info_pieces, stream);
    require_same_info(info_whole, expected.info, stream);
    require(std::memchr(info_whole.name, 0, sizeof info_whole.name) != nullptr, "name without NUL",
            stream);

    const std::uint32_t channels = info_whole.channel_count;
    samples_t& from_whole = w.from_whole;
    samples_t& from_pieces = w.from_pieces;
    require(zor2wav_read_pcm_frames(pieces.get(), nullptr, 0) == 0, "0 frames not 0", stream);
    require(zor2wav_walk_end(whole.get()) == 0, "walk over while it goes on", stream);
    const int64_t count_before = zor2wav_stream_frame_count(whole.get());
    const int64_t end_whole = read_stream(
        whole.get(), channels, stream, [](std::size_t) { return whole_read_frames; }, from_whole);
    const int64_t end_pieces = read_stream(
        pieces.get(), channels, stream,
        [&piece](std::size_t) { return piece_frames[piece++ % piece_frames.size()]; }, from_pieces);
    require(end_whole == end_pieces, "read results differ", stream);
    const int64_t count_after = zor2wav_stream_frame_count(pieces.get());
    require(count_before == count_after, "frame counts differ", stream);
    // A stream's end is final: asking again gives the same result.
    require(zor2wav_read_pcm_frames(whole.get(), one_frame, 1) == end_whole, "end not final",
            stream);

    if (channels != 1 && channels != 2) {
      require(end_whole == ZOR2WAV_ERROR_CHANNEL_COUNT && count_before == ZOR2WAV_ERROR_CHANNEL_COUNT,
              "channel count not refused", stream);
      require(from_whole.empty() && from_pieces.empty(), "refused stream decoded", stream);
      continue;
    }
    require(end_whole == 0, "decodable stream failed in memory", stream);
    require(from_whole == from_pieces, "samples differ between buffer sizes", stream);
    require(std::equal(from_whole.begin(), from_whole.end(),
                       w.model_samples.begin() + static_cast<std::ptrdiff_t>(expected.begin),
                       w.model_samples.begin() + static_cast<std::ptrdiff_t>(expected.end)),
            "samples differ from the frame-by-frame decode", stream);
    const std::uint64_t frames = from_whole.size() / channels;
    require(count_before == static_cast<int64_t>(frames), "frame count not the frames read", stream);
    const std::uint64_t held = std::min(info_whole.payload_size, expected.available);
    require(frames % zor2wav::samples_per_frame == 0, "not whole ADPCM frames", stream);
    require(frames <= held / channels / zor2wav::adpcm_frame_bytes * zor2wav::samples_per_frame,
            "more than 28 samples per 16 payload bytes of a channel", stream);
  }
  require(zor2wav_next_stream(whole.get(), &scratch_info) == 0, "walk resumed after its end",
          stream);

  // The source that ends early, and may fail at one offset.
  const hostile_input hostile_source{copy.get(), size, size > 0 && (data[0] & 1) != 0,
                                     size == 0 ? 0 : (std::uint64_t{data[size - 1]} * 2053 + data[0]) % size};
  const zor2wav_io hostile_io{&read_hostile, size + 3 * block_bytes + 5, const_cast<hostile_input*>(&hostile_source)};
  const reader_ptr hostile(zor2wav_open_io(&hostile_io));
  require(hostile != nullptr, "the hostile reader did not open");
  std::size_t sample_at = 0;
  for (std::uint64_t index = 0;; ++index) {
    zor2wav_stream_info info{};
    if (zor2wav_next_stream(hostile.get(), &info) != 1) {
      require(hostile_source.fails || index == model.size(), "the early end changed the walk", index);
      break;
    }
    const std::uint32_t channels = info.channel_count;
    const int64_t count = zor2wav_stream_frame_count(hostile.get());
    const int64_t end = read_stream(
        hostile.get(), channels, index, [](std::size_t) { return whole_read_frames; }, w.from_pieces);
    if (channels != 1 && channels != 2) {
      continue;
    }
    const auto frames = static_cast<int64_t>(w.from_pieces.size() / channels);
    if (count >= 0 && end == 0) {
      require(count == frames, "frame count not the frames read from a source that ends early", index);
    }
    if (!hostile_source.fails) {
      require(end == 0 && std::equal(w.from_pieces.begin(), w.from_pieces.end(),
                                     w.model_samples.begin() + static_cast<std::ptrdiff_t>(sample_at)),
              "a source that ends early gives other samples", index);
      sample_at += w.from_pieces.size();
    }
  }
  require(zor2wav_walk_end(whole.get()) == model_end && zor2wav_walk_end(pieces.get()) == model_end,
          "the walk's end differs from the model's", stream);
  return 0;
}
