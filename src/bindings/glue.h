/* The converter's rules for the bindings, as C functions besides the C API
 * of zor2wav.h: the Python package calls them through ctypes, the page and
 * the npm package through the WebAssembly module. A text goes into the
 * caller's buffer out[0..size), cut to fit and NUL-terminated; the result is
 * the whole text's length, so that a result of size or more asks for a
 * buffer of result + 1 bytes and another call. Frame counts come as doubles,
 * exact up to 2^53, which both callers pass as they are. */
#ifndef ZOR2WAV_BINDINGS_GLUE_H
#define ZOR2WAV_BINDINGS_GLUE_H

#include <stddef.h>
#include <stdint.h>

#include "zor2wav.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#define ZOR2WAV_GLUE_API EMSCRIPTEN_KEEPALIVE
#else
#define ZOR2WAV_GLUE_API ZOR2WAV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The stream's output name, "%04d_%s.wav" of its index and name. */
ZOR2WAV_GLUE_API size_t zor2wav_glue_output_name(const zor2wav_stream_info *info, char *out, size_t size);

/* The name of the file the converter writes for the stream: its output
 * name less any folder part that the stream's name brings. */
ZOR2WAV_GLUE_API size_t zor2wav_glue_file_name(const zor2wav_stream_info *info, char *out, size_t size);

/* The converter's message for a stream it does not convert, given what
 * zor2wav_stream_frame_count said of it (or the frames decoded so far), or
 * "" when it converts it. container_name stands for the container's path. */
ZOR2WAV_GLUE_API size_t zor2wav_glue_stream_message(const zor2wav_stream_info *info, double frames,
                                                    const char *container_name, char *out, size_t size);

/* The converter's message for a container that could not be read, whatever
 * stream the walk was at. */
ZOR2WAV_GLUE_API size_t zor2wav_glue_read_error_message(const char *container_name, char *out, size_t size);

/* The 44-byte WAV header of a stream with data_size bytes of PCM, into out. */
ZOR2WAV_GLUE_API void zor2wav_glue_wav_header(uint8_t *out, uint32_t channel_count, uint32_t sample_rate,
                                              uint32_t data_size);

/* The names given in one folder of an archive that may be unpacked on any
 * system: names every system can create, ASCII case ignored. */
typedef struct zor2wav_glue_names zor2wav_glue_names;

/* An empty set of names; NULL when memory runs out. */
ZOR2WAV_GLUE_API zor2wav_glue_names *zor2wav_glue_names_new(void);

/* Frees a set of names. NULL is fine. */
ZOR2WAV_GLUE_API void zor2wav_glue_names_free(zor2wav_glue_names *names);

/* The name a file gets in the folder: one that every system can create,
 * numbered when an earlier file of the folder has it already. It counts as
 * given only when it fits in out, so that a call again with a larger buffer
 * gives the same name. */
ZOR2WAV_GLUE_API size_t zor2wav_glue_names_claim(zor2wav_glue_names *names, const char *file_name, char *out,
                                                 size_t size);

/* The folder of a container in the archive, claimed in the set as
 * zor2wav_glue_names_claim does: named after the container by the rule that
 * file names follow, so that no entry leads out of the folder the archive is
 * unpacked into. */
ZOR2WAV_GLUE_API size_t zor2wav_glue_folder_claim(zor2wav_glue_names *names, const char *container_name,
                                                  char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
