// The library's reader: walks a container's stream headers and decodes each
// stream's payload, from any source that can read bytes at an offset.
//
// Payload of one stream, read a block (mono) or a block pair (stereo) at a
// time:
//   offset          size  what
//   0               2048  block 0 of channel 0 (left, or the mono channel)
//   2048            2048  block 0 of channel 1 (stereo only)
//   2048 * ch       ...   block 1, and so on: 128 frames of 16 bytes a block
// A channel-0 frame equal to end_marker ends its block: neither channel
// decodes the rest of it. A read that comes up short (the container ends)
// ends the stream after the frames read whole, and the walk after the stream.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>

#include "adpcm/decoder.hpp"
#include "container/source.hpp"
#include "container/stream_header.hpp"
#include "zor2wav.h"

namespace {

using namespace zor2wav;

// Offsets stay below this, so that no sum of an offset and a payload size
// wraps, and every offset fits a signed file position.
constexpr std::uint64_t max_container_bytes = INT64_MAX;

}  // namespace

// Everything a reader knows: trivially destructible, so that it lives in
// memory from malloc and needs no C++ runtime.
struct zor2wav_reader {
  zor2wav_io io;
  void (*release_source)(void* user);  // frees what an open function allocated
  // Where the container ends as far as is known: io.length, or less once a
  // read came up short.
  std::uint64_t length;
  channel_history history;

  // The walk.
  std::uint64_t header_offset;  // of the next header
  std::uint64_t stream_count;   // headers accepted so far
  // Why no further header will be read: a ZOR2WAV_END_ value or a read
  // error; 0 while the walk goes on.
  int end_reason;
  bool end_reported;            // zor2wav_next_stream has said the walk is over

  // The current stream.
  bool in_stream;
  std::uint32_t channel_count;
  std::uint64_t stream_offset;  // of its header
  std::uint64_t payload_size;
  std::uint64_t block_offset;  // of the next block (pair)
  std::uint64_t blocks_left;   // block (pair)s not yet read
  int pending_error;           // a read error to report at the next call
  std::int64_t frame_count;    // once counted; negative before

  // The current block (pair): frames [next_frame, frames_in_block) are still
  // to be decoded.
  std::array<std::uint8_t, block_bytes> block_a;
  std::array<std::uint8_t, block_bytes> block_b;
  std::size_t frames_in_block;
  std::size_t next_frame;

  // One ADPCM frame time decoded for a caller that asked for fewer frames
  // than it holds; samples [spare_begin, spare_end) are still to be given.
  std::array<std::int16_t, scratch_samples> spare;
  std::size_t spare_begin;
  std::size_t spare_end;

  // Channel-0 blocks read by the frame count, apart from the decoding's.
  std::array<std::uint8_t, block_bytes> count_block;
};

static_assert(std::is_trivially_destructible_v<zor2wav_reader>);

namespace {

bool stream_reaches_past(const zor2wav_reader& r, std::uint64_t end) {
  return stream_header_bytes + r.payload_size > end - r.stream_offset;
}

// The container turned out to end at `end`: a read came up short there.
void container_ends_at(zor2wav_reader& r, std::uint64_t end) {
  r.length = end;
  if (r.in_stream && stream_reaches_past(r, end)) {
    r.end_reason = ZOR2WAV_END_PAYLOAD_CUT;
  }
}

// Reads up to count bytes at offset into dest: the count read, fewer at the
// end of the container, or nothing on a read error.
std::optional<std::size_t> read_at(zor2wav_reader& r, std::uint64_t offset, std::uint8_t* dest,
                                   std::size_t count) {
  if (offset >= r.length) {
    return 0;
  }
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, r.length - offset));
  const std::int64_t got = r.io.read_at(r.io.user, offset, dest, count);
  if (got < 0 || static_cast<std::uint64_t>(got) > count) {
    return std::nullopt;
  }
  const auto read = static_cast<std::size_t>(got);
  if (read < count) {
    container_ends_at(r, offset + read);
  }
  return read;
}

// Frames of a channel-0 block to decode: those whole, up to the first end
// marker.
std::size_t frames_before_marker(const std::uint8_t* block, std::size_t whole_frames) {
  for (std::size_t j = 0; j < whole_frames; ++j) {
    const std::uint8_t* frame = block + j * adpcm_frame_bytes;
    // The flag byte first: almost no frame carries the marker's.
    if (frame[1] == end_marker[1] && std::memcmp(frame, end_marker.data(), adpcm_frame_bytes) == 0) {
      return j;
    }
  }
  return whole_frames;
}

void decode_into(zor2wav_reader& r, std::size_t frames, std::int16_t* samples) {
  const std::uint8_t* a = r.block_a.data() + r.next_frame * adpcm_frame_bytes;
  if (r.channel_count == 1) {
    decode_mono_frames(a, frames, samples, r.history[history_slot::mono]);
  } else {
    const std::uint8_t* b = r.block_b.data() + r.next_frame * adpcm_frame_bytes;
    decode_stereo_frames(a, b, frames, samples, r.history[history_slot::left],
                         r.history[history_slot::right]);
  }
  r.next_frame += frames;
}

// Reads the next block (pair) of the current stream. 1: read; 0: the stream
// has no more; negative: a read error, which ends the stream.
int load_block(zor2wav_reader& r) {
  if (r.blocks_left == 0) {
    return 0;
  }
  --r.blocks_left;
  std::optional<std::size_t> got = read_at(r, r.block_offset, r.block_a.data(), block_bytes);
  if (got && r.channel_count == 2) {
    // Only frames whole in both blocks are decoded.
    got = *got == block_bytes ? read_at(r, r.block_offset + block_bytes, r.block_b.data(), block_bytes)
                              : std::optional<std::size_t>(0);
  }
  if (!got) {
    r.blocks_left = 0;
    return ZOR2WAV_ERROR_READ;
  }
  r.block_offset += block_bytes * r.channel_count;
  if (*got < block_bytes) {
    r.blocks_left = 0;  // the container ends inside this block
  }
  r.frames_in_block = frames_before_marker(r.block_a.data(), *got / adpcm_frame_bytes);
  r.next_frame = 0;
  return 1;
}

// The bytes of the right block at offset that the source gives, as the
// decoding's read of it would get them: a one-byte read of its last byte
// tells that it is whole; only a block that is not is read whole, to find
// where the source ends inside it.
std::optional<std::size_t> right_block_bytes(zor2wav_reader& r, std::uint64_t offset) {
  std::uint8_t last = 0;
  const std::optional<std::size_t> probe = read_at(r, offset + block_bytes - 1, &last, 1);
  if (!probe || *probe == 1) {
    return probe ? std::optional<std::size_t>(block_bytes) : std::nullopt;
  }
  std::array<std::uint8_t, block_bytes> block{};
  return read_at(r, offset, block.data(), block.size());
}

// The frames of the current stream, from one read of its channel-0 blocks.
// A stereo block pair decodes only the frames whole in both blocks, and the
// source itself tells how much of the right block is there: it may end
// before the length it gave.
std::int64_t count_frames(zor2wav_reader& r) {
  const std::uint64_t payload_offset = r.stream_offset + stream_header_bytes;
  const std::uint64_t blocks = r.payload_size / block_bytes / r.channel_count;
  std::uint64_t adpcm_frames = 0;
  for (std::uint64_t i = 0; i < blocks; ++i) {
    const std::uint64_t offset = payload_offset + i * block_bytes * r.channel_count;
    const std::optional<std::size_t> got = read_at(r, offset, r.count_block.data(), block_bytes);
    if (!got) {
      return ZOR2WAV_ERROR_READ;
    }
    std::size_t whole_bytes = *got;
    if (r.channel_count == 2) {
      const std::optional<std::size_t> right =
          *got < block_bytes ? std::optional<std::size_t>(0) : right_block_bytes(r, offset + block_bytes);
      if (!right) {
        return ZOR2WAV_ERROR_READ;
      }
      whole_bytes = *right;
    }
    adpcm_frames += frames_before_marker(r.count_block.data(), whole_bytes / adpcm_frame_bytes);
    if (whole_bytes < block_bytes) {
      break;  // the container ends inside this block (pair)
    }
  }
  return static_cast<std::int64_t>(adpcm_frames * samples_per_frame);
}

void leave_stream(zor2wav_reader& r) {
  r.in_stream = false;
  r.blocks_left = 0;
  r.frames_in_block = 0;
  r.next_frame = 0;
  r.spare_begin = r.spare_end = 0;
  r.pending_error = 0;
  r.frame_count = -1;
}

// Ends the walk for `reason` and reports it: 0, or a read error.
int end_walk(zor2wav_reader& r, int reason) {
  if (r.end_reason == 0) {
    r.end_reason = reason;
  }
  r.end_reported = true;
  return r.end_reason < 0 ? r.end_reason : 0;
}

}  // namespace

namespace zor2wav {

zor2wav_reader* open_reader(const zor2wav_io& io, void (*release_source)(void* user)) {
  void* memory = std::malloc(sizeof(zor2wav_reader));
  if (memory == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  auto* r = new (memory) zor2wav_reader{};
  r->io = io;
  r->release_source = release_source;
  r->length = std::min(io.length, max_container_bytes);
  r->frame_count = -1;
  return r;
}

}  // namespace zor2wav

namespace {

// Memory needs no state of its own: the reader never reads past length.
std::int64_t read_memory(void* user, std::uint64_t offset, void* buffer, std::size_t size) {
  std::memcpy(buffer, static_cast<const std::uint8_t*>(user) + offset, size);
  return static_cast<std::int64_t>(size);
}

// The C API's texts for its codes, one table each, read by one rule.
struct code_text {
  int code;
  const char* text;
};

constexpr code_text error_texts[] = {
    {ZOR2WAV_ERROR_CHANNEL_COUNT, "unsupported channel count"},
    {ZOR2WAV_ERROR_READ, "can't read file"},
    {ZOR2WAV_ERROR_ARGUMENT, "invalid argument"},
    {ZOR2WAV_ERROR_TOO_LONG, "too long for a stream"},
};

constexpr code_text end_texts[] = {
    {ZOR2WAV_END_OF_CONTAINER, "the last stream ends where the container ends"},
    {ZOR2WAV_END_NO_MAGIC, "trailing bytes after the last stream"},
    {ZOR2WAV_END_PAYLOAD_CUT, "the last stream is cut short by the end of the file"},
};

// The text of code in texts, or `otherwise`.
template <std::size_t count>
const char* text_of(int code, const code_text (&texts)[count], const char* otherwise) {
  for (const code_text& entry : texts) {
    if (entry.code == code) {
      return entry.text;
    }
  }
  return otherwise;
}

}  // namespace

extern "C" {

zor2wav_reader* zor2wav_open_memory(const void* data, size_t size) {
  const zor2wav_io io{&read_memory, data != nullptr ? size : 0, const_cast<void*>(data)};
  return open_reader(io, nullptr);
}

zor2wav_reader* zor2wav_open_io(const zor2wav_io* io) {
  if (io == nullptr || io->read_at == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return open_reader(*io, nullptr);
}

int zor2wav_next_stream(zor2wav_reader* r, zor2wav_stream_info* info) {
  if (r == nullptr || info == nullptr) {
    return ZOR2WAV_ERROR_ARGUMENT;
  }
  leave_stream(*r);
  if (r->end_reason != 0 || r->header_offset >= r->length) {
    return end_walk(*r, ZOR2WAV_END_OF_CONTAINER);
  }
  const std::uint64_t offset = r->header_offset;
  std::array<std::uint8_t, stream_header_bytes> bytes{};
  const std::optional<std::size_t> got = read_at(*r, offset, bytes.data(), bytes.size());
  if (!got) {
    return end_walk(*r, ZOR2WAV_ERROR_READ);
  }
  if (*got == 0) {
    // The container ends before its declared length, at or before this
    // header: with the previous stream's last byte, or inside that stream.
    std::uint8_t last = 0;
    const std::optional<std::size_t> probe =
        offset > 0 ? read_at(*r, offset - 1, &last, 1) : std::optional<std::size_t>(0);
    if (!probe) {
      return end_walk(*r, ZOR2WAV_ERROR_READ);
    }
    return end_walk(*r, offset > 0 && *probe == 0 ? ZOR2WAV_END_PAYLOAD_CUT : ZOR2WAV_END_OF_CONTAINER);
  }
  const std::optional<stream_header> header = parse_stream_header(bytes);
  if (!header) {
    return end_walk(*r, ZOR2WAV_END_NO_MAGIC);
  }

  *info = zor2wav_stream_info{};
  info->index = r->stream_count++;
  std::memcpy(info->name, header->stream_name.data(), header->stream_name.size());
  info->channel_count = header->channel_count;
  info->sample_rate = header->sample_rate;
  info->payload_size = payload_size_of(header->channel_length, header->channel_count);

  r->in_stream = true;
  r->channel_count = header->channel_count;
  r->stream_offset = offset;
  r->payload_size = info->payload_size;
  r->block_offset = offset + stream_header_bytes;
  r->blocks_left = decodable_channel_count(r->channel_count) ? r->payload_size / block_bytes / r->channel_count : 0;
  // The walk ends with a payload that reaches the end of the container.
  // Compared before adding, so that a huge payload_size cannot wrap.
  const std::uint64_t rest = r->length - offset;
  if (stream_header_bytes + r->payload_size >= rest) {
    r->end_reason =
        stream_header_bytes + r->payload_size == rest ? ZOR2WAV_END_OF_CONTAINER : ZOR2WAV_END_PAYLOAD_CUT;
  } else {
    r->header_offset = offset + stream_header_bytes + r->payload_size;
  }
  return 1;
}

int64_t zor2wav_read_pcm_frames(zor2wav_reader* r, int16_t* samples, size_t max_frames) {
  if (r == nullptr || (samples == nullptr && max_frames > 0)) {
    return ZOR2WAV_ERROR_ARGUMENT;
  }
  if (!r->in_stream || max_frames == 0) {
    return 0;
  }
  const std::size_t channels = r->channel_count;
  if (!decodable_channel_count(r->channel_count)) {
    return ZOR2WAV_ERROR_CHANNEL_COUNT;
  }
  if (r->pending_error != 0) {
    const int error = r->pending_error;
    r->pending_error = 0;
    return error;
  }
  // At most this many frames per call, so that the count fits the result.
  max_frames = std::min<std::size_t>(max_frames, std::size_t{1} << 30);
  std::size_t written = 0;
  while (written < max_frames) {
    std::int16_t* out = samples + written * channels;
    if (r->spare_begin < r->spare_end) {
      const std::size_t n = std::min((r->spare_end - r->spare_begin) / channels, max_frames - written);
      std::copy_n(r->spare.data() + r->spare_begin, n * channels, out);
      r->spare_begin += n * channels;
      written += n;
      continue;
    }
    if (r->next_frame == r->frames_in_block) {
      const int loaded = load_block(*r);
      if (loaded < 0 && written == 0) {
        return loaded;
      }
      if (loaded < 0) {
        r->pending_error = loaded;
      }
      if (loaded <= 0) {
        break;
      }
      continue;
    }
    const std::size_t whole = std::min(r->frames_in_block - r->next_frame,
                                       (max_frames - written) / samples_per_frame);
    if (whole > 0) {
      decode_into(*r, whole, out);
      written += whole * samples_per_frame;
    } else {
      decode_into(*r, 1, r->spare.data());
      r->spare_begin = 0;
      r->spare_end = samples_per_frame * channels;
    }
  }
  return static_cast<int64_t>(written);
}

int64_t zor2wav_stream_frame_count(zor2wav_reader* r) {
  if (r == nullptr) {
    return ZOR2WAV_ERROR_ARGUMENT;
  }
  if (!r->in_stream) {
    return 0;
  }
  if (!decodable_channel_count(r->channel_count)) {
    return ZOR2WAV_ERROR_CHANNEL_COUNT;
  }
  if (r->frame_count < 0) {
    const std::int64_t counted = count_frames(*r);
    if (counted < 0) {
      return counted;  // a read error: a later call may try again
    }
    r->frame_count = counted;
  }
  return r->frame_count;
}

int zor2wav_walk_end(const zor2wav_reader* r) {
  if (r == nullptr) {
    return ZOR2WAV_ERROR_ARGUMENT;
  }
  return r->end_reported ? r->end_reason : 0;
}

void zor2wav_close(zor2wav_reader* r) {
  if (r == nullptr) {
    return;
  }
  if (r->release_source != nullptr) {
    r->release_source(r->io.user);
  }
  std::free(r);
}

#define ZOR2WAV_STRING(x) #x
#define ZOR2WAV_VERSION_STRING(major, minor, patch) \
  ZOR2WAV_STRING(major) "." ZOR2WAV_STRING(minor) "." ZOR2WAV_STRING(patch)

const char* zor2wav_version(void) {
  return ZOR2WAV_VERSION_STRING(ZOR2WAV_VERSION_MAJOR, ZOR2WAV_VERSION_MINOR, ZOR2WAV_VERSION_PATCH);
}

const char* zor2wav_error_text(int code) { return text_of(code, error_texts, "unknown error"); }

const char* zor2wav_end_text(int reason) {
  return reason < 0 ? zor2wav_error_text(reason) : text_of(reason, end_texts, "unknown end");
}

}  // extern "C"
