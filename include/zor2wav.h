/* zor2wav: reads sound containers (*_ZOR.DAT) and decodes their 4-bit
 * ADPCM streams into 16-bit PCM.
 *
 * A reader is one pass over one container, as one run of the converter: it
 * walks the stream headers in order and decodes each stream's payload. Its
 * decoder history (three slots: mono, left, right) starts at zero and carries
 * over from stream to stream, so reading every stream to its end, in order,
 * gives exactly the samples the converter writes as the WAV data of those
 * streams. Readers share nothing: two of them never affect each other, in one
 * thread or in two. A reader itself is used by one thread at a time.
 *
 * The library never prints, never exits, and allocates only when a reader is
 * opened. C99; usable from C++. */
#ifndef ZOR2WAV_H
#define ZOR2WAV_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZOR2WAV_STATIC_DEFINE)
#define ZOR2WAV_API
#elif defined(_WIN32) || defined(__CYGWIN__)
#ifdef ZOR2WAV_BUILDING_LIBRARY
#define ZOR2WAV_API __declspec(dllexport)
#else
#define ZOR2WAV_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZOR2WAV_API __attribute__((visibility("default")))
#else
#define ZOR2WAV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Negative results of zor2wav_next_stream and zor2wav_read_pcm_frames. */
#define ZOR2WAV_ERROR_CHANNEL_COUNT (-1) /* the stream is neither mono nor stereo */
#define ZOR2WAV_ERROR_READ (-2)          /* the container could not be read */
#define ZOR2WAV_ERROR_ARGUMENT (-3)      /* a NULL reader, or NULL samples for frames */

/* One container being read, with its own decoder history. */
typedef struct zor2wav_reader zor2wav_reader;

/* One stream header. Fields may be added at the end, never reordered. */
typedef struct zor2wav_stream_info {
  uint64_t index;          /* 0 for the first stream of the container */
  char name[17];           /* the header's 16 name bytes up to the first NUL */
  uint32_t channel_count;  /* as stored: only 1 and 2 can be decoded */
  uint32_t sample_rate;    /* samples per second of each channel, as stored */
  uint64_t payload_size;   /* channel length rounded up to 2048, times channel count */
} zor2wav_stream_info;

/* Reads the container in data[0..size) without copying it; data must stay
 * alive and unchanged until zor2wav_close. NULL only when memory runs out. */
ZOR2WAV_API zor2wav_reader *zor2wav_open_memory(const void *data, size_t size);

/* Opens the container file at path (8-bit characters, as fopen takes them)
 * and reads it through a small buffer, never whole. NULL when the file cannot
 * be opened, is a directory, or memory runs out. */
ZOR2WAV_API zor2wav_reader *zor2wav_open_file(const char *path);

/* Moves to the next stream header, skipping what is left of the current
 * stream. 1: info holds the stream; 0: the walk has ended (no magic, end of
 * the container, or a payload that ran past its end); negative: a read error
 * on the header, which ends the walk. */
ZOR2WAV_API int zor2wav_next_stream(zor2wav_reader *r, zor2wav_stream_info *info);

/* Decodes up to max_frames sample frames of the current stream into samples
 * (one sample per channel, left then right for stereo, native byte order),
 * which holds at least max_frames * channel_count values. Returns the frames
 * written; 0 at the stream's end, before the first stream and for max_frames
 * 0; or a negative error. A payload cut by the end of the container ends the
 * stream after its last whole frame. After a read error the stream is over,
 * and zor2wav_next_stream goes on with the next header.
 * A stream left before its end advances the history by what was decoded:
 * whole 28-sample ADPCM frames of every channel, nothing more. */
ZOR2WAV_API int64_t zor2wav_read_pcm_frames(zor2wav_reader *r, int16_t *samples,
                                           size_t max_frames);

/* Closes the container and frees the reader. NULL is fine. */
ZOR2WAV_API void zor2wav_close(zor2wav_reader *r);

/* The library's version, "major.minor.patch". */
ZOR2WAV_API const char *zor2wav_version(void);

/* A short English text for a negative result; "unknown error" for others. */
ZOR2WAV_API const char *zor2wav_error_text(int code);

#ifdef __cplusplus
}
#endif

#endif /* ZOR2WAV_H */
