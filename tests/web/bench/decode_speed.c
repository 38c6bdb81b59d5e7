/* Decoding speed of the native library, measured as the page's worker
 * measures the WebAssembly build (speed.js): the container in memory, every
 * stream read to its end in pieces of 65536 frames, the best of some runs.
 *
 * Usage: decode_speed CONTAINER [RUNS] */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zor2wav.h"

enum { chunk_frames = 1 << 16 };

static double seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: decode_speed CONTAINER [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? atoi(argv[2]) : 5;
  FILE *f = fopen(argv[1], "rb");
  if (f == NULL || fseek(f, 0, SEEK_END) != 0) return 1;
  const long size = ftell(f);
  rewind(f);
  unsigned char *data = malloc((size_t)size);
  int16_t *samples = malloc(chunk_frames * 2 * sizeof *samples);
  if (data == NULL || samples == NULL || fread(data, 1, (size_t)size, f) != (size_t)size) return 1;
  fclose(f);

  double best = 1e300;
  uint64_t total = 0;
  for (int run = 0; run < runs; ++run) {
    const double start = seconds();
    zor2wav_reader *r = zor2wav_open_memory(data, (size_t)size);
    zor2wav_stream_info info;
    total = 0;
    while (zor2wav_next_stream(r, &info) == 1) {
      int64_t got;
      while ((got = zor2wav_read_pcm_frames(r, samples, chunk_frames)) > 0) {
        total += (uint64_t)got * info.channel_count;
      }
    }
    zor2wav_close(r);
    const double took = seconds() - start;
    if (took < best) best = took;
  }
  printf("native: %llu samples in %.3f s: %.1f million samples/s\n", (unsigned long long)total, best,
         (double)total / best / 1e6);
  free(samples);
  free(data);
  return 0;
}
