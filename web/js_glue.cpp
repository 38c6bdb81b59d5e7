// What the page's and the npm package's JavaScript alone calls besides the
// library and the bindings' glue (src/bindings/glue.h, the converter's names,
// messages and WAV header): reading a container through JavaScript (a File in
// the browser, a file descriptor under Node.js), a stream header's fields,
// CRC-32 for the ZIP file, and the overview of a stream's samples.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "wav/stream_outcome.hpp"
#include "zor2wav.h"

// Reads up to size bytes at offset of the JavaScript source `source` into
// dest: Module.zorReadAt(source, offset, view of dest) fills the view and
// gives the count (less at the end of the container) or -1 on a read error.
// Offsets are doubles, exact below 2^53.
EM_JS(double, zw_js_read_at, (int source, double offset, std::uint8_t* dest, double size), {
  return Module.zorReadAt(source, offset, HEAPU8.subarray(dest, dest + size));
});

namespace {

// A container read from JavaScript through a window: every call into
// JavaScript costs milliseconds in a browser (a File is read by another
// process), so the window grows while the reader goes forward, up to
// max_piece bytes, and starts again at min_piece after a jump (from one
// stream header to the next).
struct js_source {
  int source;
  std::uint64_t length;
  std::size_t min_piece;
  std::size_t max_piece;
  std::unique_ptr<std::uint8_t[]> window;
  std::uint64_t window_offset;
  std::size_t window_fill;
  std::size_t next_piece;
};

struct js_reader {
  js_source source;
  zor2wav_reader* reader;
};

bool fill_window(js_source& s, std::uint64_t offset) {
  const bool forward = offset >= s.window_offset + s.window_fill &&
                       offset - (s.window_offset + s.window_fill) < s.max_piece;
  s.next_piece = forward ? std::min(s.next_piece * 2, s.max_piece) : s.min_piece;
  const std::uint64_t wanted = std::min<std::uint64_t>(s.next_piece, s.length - offset);
  const double got = zw_js_read_at(s.source, static_cast<double>(offset), s.window.get(),
                                   static_cast<double>(wanted));
  if (got < 0) {
    return false;
  }
  s.window_offset = offset;
  s.window_fill = static_cast<std::size_t>(got);
  return true;
}

std::int64_t read_through_window(void* user, std::uint64_t offset, void* buffer, std::size_t size) {
  js_source& s = *static_cast<js_source*>(user);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const std::uint64_t at = offset + done;
    if (at < s.window_offset || at >= s.window_offset + s.window_fill) {
      if (!fill_window(s, at)) {
        return -1;
      }
      if (s.window_fill == 0) {
        break;  // the container ends here
      }
    }
    const auto from = static_cast<std::size_t>(at - s.window_offset);
    const std::size_t n = std::min(size - done, s.window_fill - from);
    std::memcpy(out + done, s.window.get() + from, n);
    done += n;
  }
  return static_cast<std::int64_t>(done);
}

// The overview of a stream's samples: the least and greatest sample of each
// channel in each of `columns` equal stretches of its frames.
struct peaks {
  std::uint32_t columns;
  std::uint32_t channels;
  std::uint64_t total_frames;
  std::uint64_t frames_seen;
  std::uint32_t column;
  std::uint64_t column_end;  // the first frame of the next column
  std::unique_ptr<std::int16_t[]> values;  // per column, per channel: min, max
};

std::uint64_t first_frame_of(const peaks& p, std::uint64_t column) {
  return (column * p.total_frames + p.columns - 1) / p.columns;
}

std::uint32_t crc_table[8][256];

void make_crc_table() {
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[0][n] = c;
  }
  for (std::uint32_t n = 0; n < 256; ++n) {
    for (int t = 1; t < 8; ++t) {
      const std::uint32_t c = crc_table[t - 1][n];
      crc_table[t][n] = crc_table[0][c & 0xFFu] ^ (c >> 8);
    }
  }
}

// a times b modulo the CRC polynomial, both bit-reflected as the CRC is.
std::uint32_t gf2_multiply(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t m = 0x80000000u; m != 0; m >>= 1) {
    if ((a & m) != 0) product ^= b;
    b = (b & 1u) != 0 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
  }
  return product;
}

}  // namespace

extern "C" {

// ---- Reading a container from JavaScript ----

// A reader of the JavaScript source `source`, `length` bytes long, read in
// pieces of min_piece to max_piece bytes. NULL when memory runs out.
EMSCRIPTEN_KEEPALIVE js_reader* zw_open_js(int source, double length, double min_piece, double max_piece) {
  auto* r = new (std::nothrow) js_reader{};
  if (r == nullptr) return nullptr;
  js_source& s = r->source;
  s.source = source;
  s.length = static_cast<std::uint64_t>(length);
  s.min_piece = std::max<std::size_t>(1, static_cast<std::size_t>(min_piece));
  s.max_piece = std::max(s.min_piece, static_cast<std::size_t>(max_piece));
  s.next_piece = s.min_piece;
  s.window.reset(new (std::nothrow) std::uint8_t[s.max_piece]);
  const zor2wav_io io{&read_through_window, s.length, &s};
  r->reader = s.window ? zor2wav_open_io(&io) : nullptr;
  if (r->reader == nullptr) {
    delete r;
    return nullptr;
  }
  return r;
}

// The library's reader of a zw_open_js reader.
EMSCRIPTEN_KEEPALIVE zor2wav_reader* zw_reader_of(js_reader* r) { return r->reader; }

// Closes a reader of zw_open_js and frees its window.
EMSCRIPTEN_KEEPALIVE void zw_close_js(js_reader* r) {
  if (r != nullptr) zor2wav_close(r->reader);
  delete r;
}

// ---- A stream header's fields, without knowing the struct's layout ----

EMSCRIPTEN_KEEPALIVE zor2wav_stream_info* zw_info_new(void) {
  return static_cast<zor2wav_stream_info*>(std::calloc(1, sizeof(zor2wav_stream_info)));
}
// The header's name bytes, up to the first NUL.
EMSCRIPTEN_KEEPALIVE const char* zw_info_name(const zor2wav_stream_info* info) { return info->name; }
EMSCRIPTEN_KEEPALIVE std::uint32_t zw_info_channel_count(const zor2wav_stream_info* info) {
  return info->channel_count;
}
EMSCRIPTEN_KEEPALIVE std::uint32_t zw_info_sample_rate(const zor2wav_stream_info* info) {
  return info->sample_rate;
}
// 64-bit values go to JavaScript as doubles: exact up to 2^53.
EMSCRIPTEN_KEEPALIVE double zw_info_index(const zor2wav_stream_info* info) {
  return static_cast<double>(info->index);
}
EMSCRIPTEN_KEEPALIVE double zw_info_payload_size(const zor2wav_stream_info* info) {
  return static_cast<double>(info->payload_size);
}

// Frames read, as a double: negative errors as they are.
EMSCRIPTEN_KEEPALIVE double zw_read(zor2wav_reader* reader, std::int16_t* samples, std::uint32_t max_frames) {
  return static_cast<double>(zor2wav_read_pcm_frames(reader, samples, max_frames));
}
EMSCRIPTEN_KEEPALIVE double zw_frame_count(zor2wav_reader* reader) {
  return static_cast<double>(zor2wav_stream_frame_count(reader));
}

// The payload bytes behind `frames` sample frames of a stream: for progress.
EMSCRIPTEN_KEEPALIVE double zw_payload_of_frames(double frames, std::uint32_t channel_count) {
  return static_cast<double>(zor2wav::payload_bytes_of_pcm(
      zor2wav::pcm_bytes_of_frames(static_cast<std::uint64_t>(frames), channel_count)));
}

// ---- CRC-32 (the ZIP polynomial, reflected) ----

// crc continued over bytes[0..size).
EMSCRIPTEN_KEEPALIVE std::uint32_t zw_crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size) {
  if (crc_table[0][1] == 0) make_crc_table();
  std::uint32_t c = ~crc;
  while (size >= 8) {
    const std::uint32_t lo = c ^ (std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                  std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
    c = crc_table[7][lo & 0xFFu] ^ crc_table[6][(lo >> 8) & 0xFFu] ^ crc_table[5][(lo >> 16) & 0xFFu] ^
        crc_table[4][lo >> 24] ^ crc_table[3][bytes[4]] ^ crc_table[2][bytes[5]] ^ crc_table[1][bytes[6]] ^
        crc_table[0][bytes[7]];
    bytes += 8;
    size -= 8;
  }
  while (size-- > 0) c = crc_table[0][(c ^ *bytes++) & 0xFFu] ^ (c >> 8);
  return ~c;
}

// The CRC of A followed by B from crc_a, crc_b and B's length: crc_a is
// carried through length_b zero bytes by multiplying it with x^(8 length_b).
EMSCRIPTEN_KEEPALIVE std::uint32_t zw_crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, double length_b) {
  std::uint32_t power = 0x00800000u;  // x^8: one zero byte
  std::uint32_t factor = 0x80000000u;  // x^0
  for (auto n = static_cast<std::uint64_t>(length_b); n > 0; n >>= 1) {
    if ((n & 1u) != 0) factor = gf2_multiply(factor, power);
    power = gf2_multiply(power, power);
  }
  return gf2_multiply(crc_a, factor) ^ crc_b;
}

// ---- The overview of a stream's samples ----

// An overview of total_frames frames of `channels` channels in `columns`
// columns. NULL when memory runs out.
EMSCRIPTEN_KEEPALIVE peaks* zw_peaks_new(std::uint32_t columns, std::uint32_t channels, double total_frames) {
  auto* p = new (std::nothrow) peaks{};
  if (p == nullptr) return nullptr;
  p->columns = std::max<std::uint32_t>(columns, 1);
  p->channels = channels;
  p->total_frames = static_cast<std::uint64_t>(total_frames);
  p->column_end = first_frame_of(*p, 1);
  const std::size_t count = std::size_t{p->columns} * channels * 2;
  p->values.reset(new (std::nothrow) std::int16_t[count]);
  if (!p->values) {
    delete p;
    return nullptr;
  }
  for (std::size_t i = 0; i < count; i += 2) {
    p->values[i] = INT16_MAX;  // an empty column has min > max
    p->values[i + 1] = INT16_MIN;
  }
  return p;
}

// Takes in the next `frames` frames, interleaved as the reader gives them.
EMSCRIPTEN_KEEPALIVE void zw_peaks_add(peaks* p, const std::int16_t* samples, std::uint32_t frames) {
  for (std::uint32_t f = 0; f < frames && p->frames_seen < p->total_frames; ++f, ++p->frames_seen) {
    while (p->frames_seen >= p->column_end) {
      ++p->column;
      p->column_end = first_frame_of(*p, p->column + 1);
    }
    std::int16_t* column = &p->values[std::size_t{p->column} * p->channels * 2];
    for (std::uint32_t c = 0; c < p->channels; ++c) {
      const std::int16_t v = samples[std::size_t{f} * p->channels + c];
      column[2 * c] = std::min(column[2 * c], v);
      column[2 * c + 1] = std::max(column[2 * c + 1], v);
    }
  }
}

// columns * channels pairs of min and max.
EMSCRIPTEN_KEEPALIVE const std::int16_t* zw_peaks_values(const peaks* p) { return p->values.get(); }
EMSCRIPTEN_KEEPALIVE void zw_peaks_free(peaks* p) { delete p; }

}  // extern "C"
