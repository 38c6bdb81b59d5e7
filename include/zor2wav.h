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
 * opened. It is written in C++ but needs only the C library at run time: a C
 * program links it, static or shared, as it links any C library. C99;
 * usable from C++. */
#ifndef ZOR2WAV_H
#define ZOR2WAV_H

#include <stddef.h>
#include <stdint.h>
#ifdef _WIN32
#include <wchar.h>
#endif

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

/* The library's version; zor2wav_version() gives the one linked at run time. */
#define ZOR2WAV_VERSION_MAJOR 0
#define ZOR2WAV_VERSION_MINOR 1
#define ZOR2WAV_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

/* Negative results of the functions below. */
#define ZOR2WAV_ERROR_CHANNEL_COUNT (-1) /* the stream is neither mono nor stereo */
#define ZOR2WAV_ERROR_READ (-2)          /* the container could not be read */
#define ZOR2WAV_ERROR_ARGUMENT (-3)      /* a NULL reader, or NULL samples for frames */
#define ZOR2WAV_ERROR_TOO_LONG (-4)      /* more samples than a stream's 32-bit sizes can hold */

/* Why a walk ended: results of zor2wav_walk_end. */
#define ZOR2WAV_END_OF_CONTAINER 1 /* the last stream ended at the container's end, or it is empty */
#define ZOR2WAV_END_NO_MAGIC 2     /* bytes follow that do not begin with a stream header */
#define ZOR2WAV_END_PAYLOAD_CUT 3  /* the last stream runs past the end of the container */

/* One container being read, with its own decoder history. */
typedef struct zor2wav_reader zor2wav_reader;

/* One stream header. This struct never grows: new facts about a stream come
 * through functions, so that a caller built against any version keeps
 * working with a newer library. */
typedef struct zor2wav_stream_info {
  uint64_t index;          /* 0 for the first stream of the container */
  char name[17];           /* the header's 16 name bytes up to the first NUL */
  uint32_t channel_count;  /* as stored: only 1 and 2 can be decoded */
  uint32_t sample_rate;    /* samples per second of each channel, as stored */
  uint64_t payload_size;   /* channel length rounded up to 2048, times channel count */
} zor2wav_stream_info;

/* A container's bytes from anywhere: a stream, a socket, an archive member.
 * read_at is called from the thread using the reader, one call at a time,
 * with offset + size <= length; it need not be fast at arbitrary offsets,
 * as the reader asks mostly in ascending order, 2048 bytes or more at a
 * time. */
typedef struct zor2wav_io {
  /* Reads up to size bytes at offset into buffer. Returns the count read,
     which is less than size only at the end of the container, or -1 on a
     read error. A count less than size is taken as the end of the container
     at offset + count, even before length. */
  int64_t (*read_at)(void *user, uint64_t offset, void *buffer, size_t size);
  uint64_t length; /* the container's length in bytes */
  void *user;      /* handed to read_at; the reader never frees it */
} zor2wav_io;

/* Reads the container in data[0..size) without copying it; data must stay
 * alive and unchanged until zor2wav_close. NULL only when memory runs out. */
ZOR2WAV_API zor2wav_reader *zor2wav_open_memory(const void *data, size_t size);

/* Opens the container file at path (8-bit characters in the system's code
 * page, as fopen takes them) and reads it through a small buffer, never
 * whole. On NULL, errno says why, as after fopen: ENOENT (no such file),
 * EACCES (not allowed), EISDIR (a directory), ESPIPE (a pipe or FIFO, which
 * cannot be read at an offset: refused at once, never waited on), ENOMEM
 * (out of memory), or another code of the system's. */
ZOR2WAV_API zor2wav_reader *zor2wav_open_file(const char *path);

#ifdef _WIN32
/* zor2wav_open_file for a UTF-16 path, so that any name opens on Windows. */
ZOR2WAV_API zor2wav_reader *zor2wav_open_file_w(const wchar_t *path);
#endif

/* Reads the container through io->read_at, which must work until
 * zor2wav_close. io is copied. NULL when io or io->read_at is NULL (errno
 * EINVAL) or memory runs out (ENOMEM). */
ZOR2WAV_API zor2wav_reader *zor2wav_open_io(const zor2wav_io *io);

/* Moves to the next stream header, skipping what is left of the current
 * stream. 1: info holds the stream; 0: the walk has ended, and
 * zor2wav_walk_end says why; negative: a read error on the header, which
 * ends the walk. */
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

/* The sample frames that reading the current stream from its start to its
 * end gives, found without decoding: one pass over the stream's channel-0
 * bytes looking for end markers, up to where the container ends. Changes
 * neither the decoder history nor the reading position, so it may be called
 * before, during or after reading the stream. 0 outside a stream; negative:
 * ZOR2WAV_ERROR_READ, ZOR2WAV_ERROR_CHANNEL_COUNT, ZOR2WAV_ERROR_ARGUMENT. */
ZOR2WAV_API int64_t zor2wav_stream_frame_count(zor2wav_reader *r);

/* Why the walk ended, once zor2wav_next_stream has returned 0: one of the
 * ZOR2WAV_END_ values. 0 while the walk goes on; ZOR2WAV_ERROR_READ when
 * it ended on a read error; ZOR2WAV_ERROR_ARGUMENT for a NULL reader. */
ZOR2WAV_API int zor2wav_walk_end(const zor2wav_reader *r);

/* Closes the container and frees the reader. NULL is fine. */
ZOR2WAV_API void zor2wav_close(zor2wav_reader *r);

/* Encoding. A stream's payload holds whole 28-sample ADPCM frames: the
 * input is encoded as if silence followed it up to the next multiple of 28,
 * and decodes to that many sample frames. The first frame of each channel
 * predicts nothing, so that the payload decodes to the same samples whatever
 * history the decoder starts it with. */

/* The payload bytes for frame_count sample frames of channel_count (1 or 2)
 * channels, with the stream header's channel length in *channel_length;
 * negative: ZOR2WAV_ERROR_CHANNEL_COUNT, ZOR2WAV_ERROR_TOO_LONG, or
 * ZOR2WAV_ERROR_ARGUMENT for a NULL channel_length. */
ZOR2WAV_API int64_t zor2wav_encoded_payload_size(uint64_t frame_count, uint32_t channel_count,
                                                 uint32_t *channel_length);

/* Encodes frame_count sample frames of interleaved 16-bit samples into
 * payload, which holds payload_size bytes, as zor2wav_encoded_payload_size
 * gives (every byte is written). decoded is NULL, or receives what the
 * payload decodes to: frame_count rounded up to 28, times channel_count
 * samples. 0, or a negative error (ZOR2WAV_ERROR_ARGUMENT for a wrong size
 * or a NULL pointer). */
ZOR2WAV_API int zor2wav_encode_payload(const int16_t *samples, uint64_t frame_count,
                                       uint32_t channel_count, void *payload, size_t payload_size,
                                       int16_t *decoded);

/* The bytes of a stream header; its payload follows it. */
#define ZOR2WAV_STREAM_HEADER_BYTES 2048

/* Writes into header (ZOR2WAV_STREAM_HEADER_BYTES bytes) the magic, the
 * channel length, channel count and sample rate, and, when name is not NULL,
 * up to 16 bytes of name with zeros after them; every other byte is kept.
 * 0, or ZOR2WAV_ERROR_ARGUMENT for a NULL header. */
ZOR2WAV_API int zor2wav_write_stream_header(void *header, uint32_t channel_length, uint32_t channel_count,
                                            uint32_t sample_rate, const char *name);

/* Decodes a stream's payload (with its header's channel length and channel
 * count) as a reader does, from zero history, into up to max_frames sample
 * frames: the frames written, or a negative error. Allocates a reader. */
ZOR2WAV_API int64_t zor2wav_decode_payload(const void *payload, size_t payload_size,
                                           uint32_t channel_length, uint32_t channel_count,
                                           int16_t *samples, size_t max_frames);

/* The library's version, "major.minor.patch". */
ZOR2WAV_API const char *zor2wav_version(void);

/* A short English text for a negative result; "unknown error" for others. */
ZOR2WAV_API const char *zor2wav_error_text(int code);

/* A short English text for a ZOR2WAV_END_ value, as zor2wav_walk_end gives
 * it ("the last stream is cut short by the end of the file"); for a negative
 * result the text of zor2wav_error_text; "unknown end" for others. */
ZOR2WAV_API const char *zor2wav_end_text(int reason);

#ifdef __cplusplus
}
#endif

#endif /* ZOR2WAV_H */
