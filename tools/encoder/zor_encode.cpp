// zor_encode: makes sound containers for zor2wav's demo and benchmarks, a
// developer tool (zortool pack makes containers of WAV files).
//
//   zor_encode demo OUT_ZOR.DAT              the demo: synthesised music
//   zor_encode bench OUT_ZOR.DAT MIB CH      one CH-channel stream of MIB MiB
//
// The bench container repeats 20 seconds of encoded music until the payload
// is MIB MiB: encoding every frame of a large file would take minutes, and
// the decoder's speed does not depend on which realistic frames it meets.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "container/stream_header.hpp"
#include "encoder/signals.hpp"
#include "encoder/zor_encoder.hpp"

namespace {

using namespace zor2wav;
using bytes = std::vector<std::uint8_t>;

bool write_file(const char* path, const bytes& content) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "zor_encode: cannot write %s\n", path);
    return false;
  }
  return true;
}

std::vector<encoder::pcm_stream> demo_streams() {
  std::vector<encoder::pcm_stream> streams;
  streams.push_back({"MUSIC_STEREO", 44100, 2, signals::music(44100, 4.0, 2, 7)});
  streams.push_back({"MUSIC_MONO", 22050, 1, signals::music(22050, 4.0, 1, 11)});
  streams.push_back({"SWEEP", 44100, 1, signals::sine_sweep(44100, 2.0, 40.0, 12000.0, 16000.0)});
  std::vector<std::int16_t> hit;
  const auto left = signals::noise_burst(22050, 0.5, 20000.0, 3);
  const auto right = signals::noise_burst(22050, 0.5, 20000.0, 5);
  for (std::size_t i = 0; i < left.size(); ++i) {
    hit.push_back(left[i]);
    hit.push_back(right[i]);
  }
  streams.push_back({"HIT", 22050, 2, std::move(hit)});
  return streams;
}

int encode_bench(const char* out_path, const char* mib_text, const char* channels_text) {
  const unsigned long mib = std::strtoul(mib_text, nullptr, 10);
  const unsigned long channels = std::strtoul(channels_text, nullptr, 10);
  const std::uint64_t payload = std::uint64_t{mib} << 20;
  if (mib == 0 || (channels != 1 && channels != 2) || payload / channels > UINT32_MAX) {
    std::fprintf(stderr, "zor_encode: bench needs MIB (1 to 4095 per channel) and 1 or 2 channels\n");
    return 2;
  }
  encoder::pcm_stream piece{"BENCH", 44100, static_cast<std::uint32_t>(channels),
                            signals::music(44100, 20.0, static_cast<std::uint32_t>(channels), 1)};
  // Silence up to whole blocks, so that the piece has no end marker and tiles.
  const std::size_t block_samples = frames_per_block * samples_per_frame * channels;
  piece.samples.resize((piece.samples.size() + block_samples - 1) / block_samples * block_samples, 0);
  const bytes encoded = encoder::encode_stream(piece).bytes;
  const bytes tile(encoded.begin() + stream_header_bytes, encoded.end());

  const auto header = serialize_stream_header({static_cast<std::uint32_t>(payload / channels),
                                                piece.channel_count, piece.sample_rate, piece.name});
  std::ofstream out(out_path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  // Whole block pairs: the payload and the tile are both multiples of 4096.
  for (std::uint64_t written = 0; written < payload;) {
    const std::uint64_t part = std::min<std::uint64_t>(tile.size(), payload - written);
    out.write(reinterpret_cast<const char*>(tile.data()), static_cast<std::streamsize>(part));
    written += part;
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "zor_encode: cannot write %s\n", out_path);
    return 1;
  }
  return 0;
}

void print_usage() {
  std::fputs(
      "usage: zor_encode demo OUT_ZOR.DAT            the demo container\n"
      "       zor_encode bench OUT_ZOR.DAT MIB CH    a large container, CH = 1 or 2\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "demo" && argc == 3) {
    return write_file(argv[2], encoder::encode_container(demo_streams()).bytes) ? 0 : 1;
  }
  if (command == "bench" && argc == 5) {
    return encode_bench(argv[2], argv[3], argv[4]);
  }
  print_usage();
  return 2;
}
