/* Loads a zor2wav library at run time, as ctypes does (dlopen, LoadLibrary),
 * and decodes every stream of a container through the C API into
 * FOLDER/<index>.pcm: the stream's interleaved 16-bit little-endian samples.
 * scripts/release-test runs it on the wheels' libraries of the platforms it
 * can run only under an emulator (qemu-user, Wine), where Python is not.
 *
 *   load_library LIBRARY CONTAINER FOLDER
 *
 * Prints one line per stream (index, channels, frames); exit status 1 when
 * the library, a function or the container is missing, or a stream cannot be
 * decoded or written.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <zor2wav.h>

typedef zor2wav_reader *(*open_file_function)(const char *path);
typedef int (*next_stream_function)(zor2wav_reader *r, zor2wav_stream_info *info);
typedef int64_t (*read_pcm_frames_function)(zor2wav_reader *r, int16_t *samples, size_t frames);
typedef void (*close_function)(zor2wav_reader *r);

enum { chunk_frames = 4096 };

static void *library_function(void *library, const char *name) {
#ifdef _WIN32
  void *function = (void *)GetProcAddress((HMODULE)library, name);
#else
  void *function = dlsym(library, name);
#endif
  if (function == NULL) fprintf(stderr, "load_library: the library has no %s\n", name);
  return function;
}

/* Writes the reader's current stream to FOLDER/<index>.pcm. */
static int write_stream(read_pcm_frames_function read_pcm_frames, zor2wav_reader *reader,
                        const zor2wav_stream_info *info, const char *folder) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%llu.pcm", folder, (unsigned long long)info->index);
  FILE *out = fopen(path, "wb");
  if (out == NULL) {
    fprintf(stderr, "load_library: can't create %s\n", path);
    return 1;
  }
  int16_t samples[chunk_frames * 2];
  uint64_t frames = 0;
  int64_t got;
  int failed = 0;
  while ((got = read_pcm_frames(reader, samples, chunk_frames)) > 0) {
    /* Little-endian bytes, whatever the machine. */
    const size_t count = (size_t)got * info->channel_count;
    unsigned char bytes[chunk_frames * 2 * 2];
    for (size_t i = 0; i < count; ++i) {
      const uint16_t sample = (uint16_t)samples[i];
      bytes[2 * i] = (unsigned char)(sample & 0xFF);
      bytes[2 * i + 1] = (unsigned char)(sample >> 8);
    }
    if (fwrite(bytes, 2, count, out) != count) failed = 1;
    frames += (uint64_t)got;
  }
  if (fclose(out) != 0) failed = 1;
  printf("%llu: %u channels, %llu frames%s\n", (unsigned long long)info->index,
         (unsigned)info->channel_count, (unsigned long long)frames, got < 0 ? ", read error" : "");
  return failed || got < 0;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: load_library LIBRARY CONTAINER FOLDER\n");
    return 2;
  }
#ifdef _WIN32
  void *library = (void *)LoadLibraryA(argv[1]);
#else
  void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
#endif
  if (library == NULL) {
    fprintf(stderr, "load_library: can't load %s\n", argv[1]);
    return 1;
  }
  open_file_function open_file = (open_file_function)library_function(library, "zor2wav_open_file");
  next_stream_function next_stream = (next_stream_function)library_function(library, "zor2wav_next_stream");
  read_pcm_frames_function read_pcm_frames =
      (read_pcm_frames_function)library_function(library, "zor2wav_read_pcm_frames");
  close_function close_reader = (close_function)library_function(library, "zor2wav_close");
  if (open_file == NULL || next_stream == NULL || read_pcm_frames == NULL || close_reader == NULL) return 1;

  zor2wav_reader *reader = open_file(argv[2]);
  if (reader == NULL) {
    fprintf(stderr, "load_library: can't open %s\n", argv[2]);
    return 1;
  }
  zor2wav_stream_info info;
  int status;
  int failed = 0;
  while ((status = next_stream(reader, &info)) > 0) {
    failed |= write_stream(read_pcm_frames, reader, &info, argv[3]);
  }
  if (status < 0) failed = 1;
  close_reader(reader);
  return failed;
}
