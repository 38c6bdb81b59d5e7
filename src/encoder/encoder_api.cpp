// The encoder behind the C API, the stream header's fields, and the decoding of a lone payload through
// a reader, so that it follows the converter's rules exactly.
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "container/stream_header.hpp"
#include "encoder/encoder.hpp"
#include "zor2wav.h"

namespace {

using namespace zor2wav;

// The C header's size constant must equal the container's, since callers size the buffer for
// zor2wav_write_stream_header by it and zor2wav_decode_payload builds a header of
// stream_header_bytes.
static_assert(ZOR2WAV_STREAM_HEADER_BYTES == stream_header_bytes);

// A container of one stream made of a header in memory and the caller's
// payload, as a reader sees it.
struct lone_stream {
  std::array<std::uint8_t, stream_header_bytes> header;
  const std::uint8_t* payload;
};

// Serves a read at any offset of a container that is the header followed by the payload: bytes
// below stream_header_bytes come from header, the rest from payload at offset minus the header
// size. With a header of H bytes, a read of 10 at H - 4 takes 4 header bytes, then payload bytes
// 0-5. It reports every byte read, so it relies on the reader asking only within the size given in
// its io.
int64_t read_lone_stream(void* user, uint64_t offset, void* buffer, size_t size) {
  const auto& stream = *static_cast<const lone_stream*>(user);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  if (offset < stream_header_bytes) {
    done = std::min<std::size_t>(size, stream_header_bytes - static_cast<std::size_t>(offset));
    std::memcpy(out, stream.header.data() + offset, done);
  }
  if (done < size) {
    // When the read starts past the header, done is 0 and this is offset minus the header size;
    // otherwise it starts at payload byte 0.
    std::memcpy(out + done, stream.payload + (offset + done - stream_header_bytes), size - done);
  }
  return static_cast<int64_t>(size);
}

}  // namespace

extern "C" {

int64_t zor2wav_encoded_payload_size(uint64_t frame_count, uint32_t channel_count, uint32_t* channel_length) {
  if (channel_length == nullptr) {
    return ZOR2WAV_ERROR_ARGUMENT;
  }
  // Checked before layout_of, which gives nothing both for a bad channel count and for a length
  // too long, so that each case returns its own error.
  if (!decodable_channel_count(channel_count)) {
    return ZOR2WAV_ERROR_CHANNEL_COUNT;
  }
  const std::optional<encoder::payload_layout> layout = encoder::layout_of(frame_count, channel_count);
  if (!layout) {
    return ZOR2WAV_ERROR_TOO_LONG;
  }
  *channel_length = layout->channel_length;
  return static_cast<int64_t>(layout->payload_bytes);
}

int zor2wav_encode_payload(const int16_t* samples, uint64_t frame_count, uint32_t channel_count, void* payload,
                           size_t payload_size, int16_t* decoded) {
  if (!decodable_channel_count(channel_count)) {
    return ZOR2WAV_ERROR_CHANNEL_COUNT;
  }
  const std::optional<encoder::payload_layout> layout = encoder::layout_of(frame_count, channel_count);
  if (!layout) {
    return ZOR2WAV_ERROR_TOO_LONG;
  }
  // The buffer must be exactly the layout's size; null samples are allowed only for zero frames,
  // and a null payload only for a size of zero.
  if (layout->payload_bytes != payload_size || (frame_count > 0 && samples == nullptr) ||
      (payload_size > 0 && payload == nullptr)) {
    return ZOR2WAV_ERROR_ARGUMENT;
  }
  encoder::encode_payload(samples, frame_count, channel_count, *layout, static_cast<std::uint8_t*>(payload),
                          decoded);
  return 0;
}

// A null name leaves the header's name bytes as they were.
int zor2wav_write_stream_header(void* header, uint32_t channel_length, uint32_t channel_count, uint32_t sample_rate,
                                const char* name) {
  if (header == nullptr) {
    return ZOR2WAV_ERROR_ARGUMENT;
  }
  const std::span<std::uint8_t, stream_header_bytes> bytes(static_cast<std::uint8_t*>(header), stream_header_bytes);
  set_payload_fields(bytes, channel_length, channel_count, sample_rate);
  if (name != nullptr) {
    std::size_t length = 0;
    // Stops at stream_name_bytes, so a name without a terminator in that range is never read past
    // it.
    while (length < stream_name_bytes && name[length] != '\0') {
      ++length;
    }
    set_stream_name(bytes, std::string_view(name, length));
  }
  return 0;
}

// Decodes by opening a reader on a header built in memory plus the caller's payload, so the
// payload goes through the same path as a stream in a container.
int64_t zor2wav_decode_payload(const void* payload, size_t payload_size, uint32_t channel_length,
                               uint32_t channel_count, int16_t* samples, size_t max_frames) {
  if ((payload == nullptr && payload_size > 0) || (samples == nullptr && max_frames > 0)) {
    return ZOR2WAV_ERROR_ARGUMENT;
  }
  if (!decodable_channel_count(channel_count)) {
    return ZOR2WAV_ERROR_CHANNEL_COUNT;
  }
  // The size must be the one channel_length and channel_count imply, which also keeps
  // read_lone_stream within the caller's bytes.
  if (payload_size_of(channel_length, channel_count) != payload_size) {
    return ZOR2WAV_ERROR_ARGUMENT;
  }
  lone_stream stream{{}, static_cast<const std::uint8_t*>(payload)};
  // The sample rate is written as 0.
  set_payload_fields(stream.header, channel_length, channel_count, 0);
  // The io's size is the header plus the payload, the only range the reader may ask
  // read_lone_stream for.
  const zor2wav_io io{&read_lone_stream, stream_header_bytes + std::uint64_t{payload_size}, &stream};
  zor2wav_reader* reader = zor2wav_open_io(&io);
  if (reader == nullptr) {
    return ZOR2WAV_ERROR_READ;
  }
  zor2wav_stream_info info{};
  std::int64_t result = zor2wav_next_stream(reader, &info);
  std::size_t written = 0;
  // Reads until max_frames are written, the stream ends (0) or an error (negative); the samples
  // are interleaved, so frame n starts at n * channel_count.
  while (result > 0 && written < max_frames) {
    result = zor2wav_read_pcm_frames(reader, samples + written * channel_count, max_frames - written);
    written += result > 0 ? static_cast<std::size_t>(result) : 0;
  }
  zor2wav_close(reader);
  // An error from any step is returned in place of the count of frames written before it.
  return result < 0 ? result : static_cast<int64_t>(written);
}

}  // extern "C"
