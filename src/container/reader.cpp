// The library's C API: a reader walks a container's stream headers and
// decodes each stream's payload, from memory or from a file.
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
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "adpcm/decoder.hpp"
#include "container/stream_header.hpp"
#include "io/file_io.hpp"
#include "zor2wav.h"

namespace {

using namespace zor2wav;

// The file's read buffer: four times fewer reads than 4 KiB; larger buffers
// were measured to add more to the peak resident memory than they save.
constexpr std::size_t input_buffer_bytes = std::size_t{1} << 14;
constexpr std::uint64_t unknown_position = UINT64_MAX;

// Where the container's bytes come from: memory the caller keeps alive, or
// a file read through a buffer of our own.
struct byte_source {
  const std::uint8_t* memory = nullptr;
  std::unique_ptr<char[]> file_buffer;  // outlives the file's close
  unique_file file;
  std::uint64_t length = 0;
  // The file's position, so that sequential reads need no seek (a seek
  // drops the stream's buffer).
  std::uint64_t file_position = unknown_position;
};

// Reads up to count bytes at offset into dest: the count read, fewer at the
// end of the container, or nothing on a read error.
std::optional<std::size_t> read_at(byte_source& source, std::uint64_t offset, std::uint8_t* dest,
                                   std::size_t count) {
  if (source.memory != nullptr) {
    if (offset >= source.length) {
      return 0;
    }
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(count, source.length - offset));
    std::memcpy(dest, source.memory + offset, got);
    return got;
  }
  std::FILE* file = source.file.get();
  if (source.file_position != offset) {
    if (!seek_to(file, offset)) {
      return 0;  // beyond what any file holds
    }
    source.file_position = offset;
  }
  const std::size_t got = std::fread(dest, 1, count, file);
  source.file_position += got;
  if (got < count && std::ferror(file) != 0) {
    // A failing medium is not the end of the file: tell the caller, and
    // let a later read at another offset try again.
    std::clearerr(file);
    source.file_position = unknown_position;
    return std::nullopt;
  }
  return got;
}

// Frames of block A to decode: those read whole, up to the first end marker.
std::size_t frames_to_decode(const std::uint8_t* block_a, std::size_t whole_frames) {
  for (std::size_t j = 0; j < whole_frames; ++j) {
    if (std::memcmp(block_a + j * frame_bytes, end_marker.data(), frame_bytes) == 0) {
      return j;
    }
  }
  return whole_frames;
}

}  // namespace

struct zor2wav_reader {
  byte_source source;
  channel_history history;

  // The walk.
  std::uint64_t header_offset = 0;  // of the next header
  std::uint64_t stream_count = 0;   // headers accepted so far
  bool walk_ended = false;

  // The current stream.
  bool in_stream = false;
  std::uint32_t channel_count = 0;
  std::uint64_t block_offset = 0;  // of the next block (pair)
  std::uint64_t blocks_left = 0;   // block (pair)s not yet read
  int pending_error = 0;           // a read error to report at the next call

  // The current block (pair): frames [next_frame, frames_in_block) are still
  // to be decoded.
  std::array<std::uint8_t, block_bytes> block_a{};
  std::array<std::uint8_t, block_bytes> block_b{};
  std::size_t frames_in_block = 0;
  std::size_t next_frame = 0;

  // One ADPCM frame time decoded for a caller that asked for fewer frames
  // than it holds; samples [spare_begin, spare_end) are still to be given.
  std::array<std::int16_t, scratch_samples> spare{};
  std::size_t spare_begin = 0;
  std::size_t spare_end = 0;
};

namespace {

void decode_into(zor2wav_reader& r, std::size_t frames, std::int16_t* samples) {
  const std::uint8_t* a = r.block_a.data() + r.next_frame * frame_bytes;
  if (r.channel_count == 1) {
    decode_mono_frames(a, frames, samples, r.history[history_slot::mono]);
  } else {
    const std::uint8_t* b = r.block_b.data() + r.next_frame * frame_bytes;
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
  std::optional<std::size_t> got = read_at(r.source, r.block_offset, r.block_a.data(), block_bytes);
  if (got && r.channel_count == 2) {
    // Only frames whole in both blocks are decoded.
    got = *got == block_bytes
              ? read_at(r.source, r.block_offset + block_bytes, r.block_b.data(), block_bytes)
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
  r.frames_in_block = frames_to_decode(r.block_a.data(), *got / frame_bytes);
  r.next_frame = 0;
  return 1;
}

void leave_stream(zor2wav_reader& r) {
  r.in_stream = false;
  r.blocks_left = 0;
  r.frames_in_block = 0;
  r.next_frame = 0;
  r.spare_begin = r.spare_end = 0;
  r.pending_error = 0;
}

zor2wav_reader* new_reader() { return new (std::nothrow) zor2wav_reader; }

}  // namespace

extern "C" {

zor2wav_reader* zor2wav_open_memory(const void* data, size_t size) {
  zor2wav_reader* r = new_reader();
  if (r != nullptr) {
    r->source.memory = data != nullptr ? static_cast<const std::uint8_t*>(data) : nullptr;
    r->source.length = data != nullptr ? size : 0;
    if (r->source.memory == nullptr) {
      r->walk_ended = true;
    }
  }
  return r;
}

zor2wav_reader* zor2wav_open_file(const char* path) {
  if (path == nullptr) {
    return nullptr;
  }
  std::unique_ptr<zor2wav_reader> r(new_reader());
  if (!r) {
    return nullptr;
  }
  byte_source& source = r->source;
  source.file = open_file(path, "rb");
  if (!source.file || is_directory(source.file.get())) {
    return nullptr;
  }
  // Given explicitly: a C library left to allocate it may ignore the size
  // (glibc then reads 4 KiB at a time).
  source.file_buffer.reset(new (std::nothrow) char[input_buffer_bytes]);
  if (source.file_buffer) {
    std::setvbuf(source.file.get(), source.file_buffer.get(), _IOFBF, input_buffer_bytes);
  }
  const std::optional<std::uint64_t> length = file_length(source.file.get());
  if (!length) {
    return nullptr;
  }
  source.length = *length;
  source.file_position = 0;
  return r.release();
}

int zor2wav_next_stream(zor2wav_reader* r, zor2wav_stream_info* info) {
  if (r == nullptr || info == nullptr) {
    return ZOR2WAV_ERROR_ARGUMENT;
  }
  leave_stream(*r);
  if (r->walk_ended || r->header_offset >= r->source.length) {
    r->walk_ended = true;
    return 0;
  }
  const std::uint64_t offset = r->header_offset;
  std::array<std::uint8_t, stream_header_bytes> bytes{};
  if (!read_at(r->source, offset, bytes.data(), bytes.size())) {
    r->walk_ended = true;
    return ZOR2WAV_ERROR_READ;
  }
  const std::optional<stream_header> header = parse_stream_header(bytes);
  if (!header) {
    r->walk_ended = true;
    return 0;
  }
  const std::uint64_t payload_size = payload_size_of(header->channel_length, header->channel_count);

  *info = zor2wav_stream_info{};
  info->index = r->stream_count++;
  std::memcpy(info->name, header->stream_name.data(), header->stream_name.size());
  info->channel_count = header->channel_count;
  info->sample_rate = header->sample_rate;
  info->payload_size = payload_size;

  r->in_stream = true;
  r->channel_count = header->channel_count;
  r->block_offset = offset + stream_header_bytes;
  const bool decodable = r->channel_count == 1 || r->channel_count == 2;
  r->blocks_left = decodable ? payload_size / block_bytes / r->channel_count : 0;
  // The walk ends with a payload that reaches the end of the container.
  // Compared before adding, so that a huge payload_size cannot wrap.
  if (stream_header_bytes + payload_size >= r->source.length - offset) {
    r->walk_ended = true;
  } else {
    r->header_offset = offset + stream_header_bytes + payload_size;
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
  if (channels != 1 && channels != 2) {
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

void zor2wav_close(zor2wav_reader* r) { delete r; }

const char* zor2wav_version(void) { return ZOR2WAV_VERSION; }

const char* zor2wav_error_text(int code) {
  switch (code) {
    case ZOR2WAV_ERROR_CHANNEL_COUNT:
      return "unsupported channel count";
    case ZOR2WAV_ERROR_READ:
      return "can't read file";
    case ZOR2WAV_ERROR_ARGUMENT:
      return "invalid argument";
    default:
      return "unknown error";
  }
}

}  // extern "C"
