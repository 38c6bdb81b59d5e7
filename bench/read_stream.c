/* read_stream CONTAINER [INDEX]: reads one stream of a container into memory
 * through the C API, as a client that wants the whole stream at once does:
 * open the file, walk to the stream (decoding the streams before it), count
 * its frames, allocate them and decode into that memory. Prints the
 * seconds this took, the processor seconds and the frames read: the
 * reference for the Python package's zor2wav.read (python/bench/read_speed.py). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zor2wav.h"

static double now(void) {
  struct timespec t;
  timespec_get(&t, TIME_UTC);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s CONTAINER [INDEX]\n", argv[0]);
    return 2;
  }
  const uint64_t wanted = argc == 3 ? strtoull(argv[2], NULL, 10) : 0;
  const double start = now();
  const clock_t start_cpu = clock();
  zor2wav_reader *reader = zor2wav_open_file(argv[1]);
  if (reader == NULL) {
    perror(argv[1]);
    return 1;
  }
  zor2wav_stream_info info;
  int16_t *samples = NULL;
  int64_t frames = -1;
  while (zor2wav_next_stream(reader, &info) > 0) {
    const int64_t count = zor2wav_stream_frame_count(reader);
    if (count < 0) continue;
    const size_t values = (size_t)count * info.channel_count;
    samples = malloc(values > 0 ? values * sizeof *samples : 1);
    if (samples == NULL) break;
    frames = zor2wav_read_pcm_frames(reader, samples, (size_t)count);
    if (info.index == wanted) break;
    free(samples);
    samples = NULL;
  }
  zor2wav_close(reader);
  const double seconds = now() - start;
  const double cpu_seconds = (double)(clock() - start_cpu) / CLOCKS_PER_SEC;
  if (samples == NULL || frames < 0) {
    fprintf(stderr, "%s: no stream %llu\n", argv[1], (unsigned long long)wanted);
    return 1;
  }
  printf("%.6f %.6f %lld\n", seconds, cpu_seconds, (long long)frames);
  free(samples);
  return 0;
}
