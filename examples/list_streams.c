/* Lists the streams of a sound container with their length and peak level,
 * decoding each through the zor2wav library, and says how the container
 * ends.
 *
 *   list_streams CONTAINER
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zor2wav.h>

/* Frames read per call; the buffer below holds two values per frame so that stereo fits. */
enum { chunk_frames = 4096 };

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s CONTAINER\n", argv[0]);
    return 2;
  }
  zor2wav_reader *reader = zor2wav_open_file(argv[1]);
  if (reader == NULL) {
    fprintf(stderr, "%s: can't open %s: %s\n", argv[0], argv[1], strerror(errno));
    return 1;
  }
  int16_t samples[chunk_frames * 2];
  zor2wav_stream_info info;
  int status;
  int failed = 0;
  printf("zor2wav %s\n", zor2wav_version());
  /* The walk returns a positive value for each stream, 0 at its end and a negative error code. */
  while ((status = zor2wav_next_stream(reader, &info)) > 0) {
    uint64_t frames = 0;
    int peak = 0;
    /* The length is known before decoding, from the end markers. */
    const int64_t expected = zor2wav_stream_frame_count(reader);
    int64_t got;
    while ((got = zor2wav_read_pcm_frames(reader, samples, chunk_frames)) > 0) {
      /* Each call gives got frames of channel_count interleaved values. */
      for (int64_t i = 0; i < got * (int64_t)info.channel_count; ++i) {
        /* abs of -32768 fits in an int, so the peak can reach 32768. */
        const int magnitude = abs(samples[i]);
        if (magnitude > peak) peak = magnitude;
      }
      frames += (uint64_t)got;
    }
    printf("%4llu  %-16s  %u ch  %6u Hz  ", (unsigned long long)info.index, info.name,
           (unsigned)info.channel_count, (unsigned)info.sample_rate);
    /* A read error is printed in place of the length; frames read before it are not reported. */
    if (got < 0) {
      printf("%s\n", zor2wav_error_text((int)got));
      failed = 1;
    } else {
      printf("%10llu frames  peak %5d\n", (unsigned long long)frames, peak);
      /* A mismatch between the count known up front and the frames decoded is reported and makes
         the exit status 1. */
      if (expected != (int64_t)frames) {
        fprintf(stderr, "%s: stream %llu: %lld frames counted, %llu read\n", argv[0],
                (unsigned long long)info.index, (long long)expected, (unsigned long long)frames);
        failed = 1;
      }
    }
  }
  /* After a walk error the end kind is not asked for; otherwise walk_end says whether bytes follow
     the last stream or its payload is cut. */
  if (status < 0) {
    fprintf(stderr, "%s: %s\n", argv[0], zor2wav_error_text(status));
    failed = 1;
  } else if (zor2wav_walk_end(reader) == ZOR2WAV_END_NO_MAGIC) {
    printf("(bytes after the last stream)\n");
  } else if (zor2wav_walk_end(reader) == ZOR2WAV_END_PAYLOAD_CUT) {
    printf("(the last stream is cut short)\n");
  }
  zor2wav_close(reader);
  /* The exit status is 1 if any stream or the walk failed, else 0. */
  return failed;
}
