/* What the page's JavaScript calls besides the library itself: the fields of
 * a stream header without knowing the struct's layout, a frame read that
 * returns a plain 32-bit count, and CRC-32 for the ZIP download. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "zor2wav.h"

zor2wav_stream_info *zw_info_new(void) { return calloc(1, sizeof(zor2wav_stream_info)); }
const char *zw_info_name(const zor2wav_stream_info *info) { return info->name; }
uint32_t zw_info_channel_count(const zor2wav_stream_info *info) { return info->channel_count; }
uint32_t zw_info_sample_rate(const zor2wav_stream_info *info) { return info->sample_rate; }
/* 64-bit values go to JavaScript as doubles: exact up to 2^53. */
double zw_info_index(const zor2wav_stream_info *info) { return (double)info->index; }
double zw_info_payload_size(const zor2wav_stream_info *info) { return (double)info->payload_size; }

/* max_frames stays far below 2^31, so the count fits in an int. */
int zw_read(zor2wav_reader *r, int16_t *samples, uint32_t max_frames) {
  return (int)zor2wav_read_pcm_frames(r, samples, max_frames);
}

/* CRC-32 (the ZIP polynomial, reflected) continued over bytes[0..size). */
static uint32_t crc_table[8][256];

static void crc_init(void) {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (int t = 1; t < 8; ++t) {
      uint32_t c = crc_table[t - 1][n];
      crc_table[t][n] = crc_table[0][c & 0xFFu] ^ (c >> 8);
    }
  }
}

uint32_t zw_crc32(uint32_t crc, const uint8_t *bytes, size_t size) {
  if (crc_table[0][1] == 0) crc_init();
  uint32_t c = ~crc;
  while (size >= 8) {
    const uint32_t lo = c ^ ((uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 |
                             (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24);
    c = crc_table[7][lo & 0xFFu] ^ crc_table[6][(lo >> 8) & 0xFFu] ^
        crc_table[5][(lo >> 16) & 0xFFu] ^ crc_table[4][lo >> 24] ^ crc_table[3][bytes[4]] ^
        crc_table[2][bytes[5]] ^ crc_table[1][bytes[6]] ^ crc_table[0][bytes[7]];
    bytes += 8;
    size -= 8;
  }
  while (size-- > 0) c = crc_table[0][(c ^ *bytes++) & 0xFFu] ^ (c >> 8);
  return ~c;
}
