// The library's C API, used as another program would use it: readers over
// memory and over files, read with any buffer size, against the WAV files
// the converter writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/container_builder.hpp"
#include "support/run_program.hpp"
#include "zor2wav.h"

namespace zor2wav::test {
namespace {

namespace fs = std::filesystem;

using reader_ptr = std::unique_ptr<zor2wav_reader, decltype(&zor2wav_close)>;

reader_ptr open_memory(const bytes& container) {
  return reader_ptr(zor2wav_open_memory(container.data(), container.size()), &zor2wav_close);
}

// Blocks of random frames: every filter, range and flag, end markers, and
// values far beyond 16 bits, so that any slip in the history shows.
bytes random_blocks(std::mt19937& rng, std::size_t count, bool with_markers) {
  bytes out(count * 2048);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
  for (std::size_t f = 0; f < out.size() / 16; f += 7) out[f * 16 + 1] = 7;
  if (with_markers) {
    const frame_bytes_t marker = end_marker;
    std::copy(marker.begin(), marker.end(), out.begin() + 16 * 77);
  }
  return out;
}

// Mono after mono (the history carries over), stereo, a refused channel
// count in between, a stream with no payload, and a last payload cut short.
bytes mixed_container() {
  std::mt19937 rng(20261212);
  bytes c = make_header(3 * 2048, 1, 22050, "MONO_A");
  append(c, random_blocks(rng, 3, true));
  append(c, make_header(2048 + 5, 1, 8000, "MONO_B"));
  append(c, random_blocks(rng, 2, false));
  append(c, make_header(2048, 3, 44100, "THREE"));
  append(c, random_blocks(rng, 3, false));
  append(c, make_header(0, 2, 44100, "EMPTY"));
  append(c, make_header(2 * 2048, 2, 44100, "STEREO"));
  append(c, random_blocks(rng, 4, true));
  append(c, make_header(4 * 2048, 2, 32000, "CUT"));
  bytes cut = random_blocks(rng, 5, false);
  cut.resize(cut.size() - 1000);  // the right block of the third pair is cut
  append(c, cut);
  return c;
}

struct stream_read {
  zor2wav_stream_info info;
  std::int64_t status;  // the last read's result: 0, or an error
  std::vector<std::int16_t> samples;
};

// Every stream, read to its end with buffers of chunk_frames frames.
std::vector<stream_read> read_all(zor2wav_reader* reader, std::size_t chunk_frames) {
  std::vector<stream_read> streams;
  zor2wav_stream_info info{};
  while (zor2wav_next_stream(reader, &info) == 1) {
    stream_read s{info, 0, {}};
    const std::size_t channels = std::max<std::size_t>(info.channel_count, 1);
    std::vector<std::int16_t> buffer(chunk_frames * std::min<std::size_t>(channels, 2) + 1, 12345);
    for (;;) {
      const std::int64_t got = zor2wav_read_pcm_frames(reader, buffer.data(), chunk_frames);
      if (got <= 0) {
        s.status = got;
        break;
      }
      EXPECT_LE(static_cast<std::size_t>(got), chunk_frames);
      s.samples.insert(s.samples.end(), buffer.begin(),
                       buffer.begin() + got * static_cast<std::int64_t>(channels));
      EXPECT_EQ(buffer[chunk_frames * channels], 12345) << "wrote past max_frames";
    }
    streams.push_back(std::move(s));
  }
  return streams;
}

void expect_same(const std::vector<stream_read>& a, const std::vector<stream_read>& b,
                 const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].info.index, b[i].info.index) << what;
    EXPECT_STREQ(a[i].info.name, b[i].info.name) << what;
    EXPECT_EQ(a[i].info.payload_size, b[i].info.payload_size) << what;
    EXPECT_EQ(a[i].status, b[i].status) << what << " stream " << i;
    EXPECT_TRUE(a[i].samples == b[i].samples) << what << " stream " << i;
  }
}

TEST(LibraryApi, FileAndMemoryGiveTheConvertersSamples) {
  scratch_dir dir;
  const bytes container = mixed_container();
  write_file(dir / "mixed_ZOR.DAT", container);
  fs::create_directories(dir / "out");
  const run_result run =
      run_zor2wav({program_path(dir / "mixed_ZOR.DAT"), program_path(dir / "out")});
  ASSERT_EQ(run.exit_status, 1);  // the stream of three channels is refused

  const std::vector<stream_read> from_memory = read_all(open_memory(container).get(), 4096);
  const reader_ptr file_reader(zor2wav_open_file((dir / "mixed_ZOR.DAT").c_str()), &zor2wav_close);
  ASSERT_TRUE(file_reader);
  expect_same(read_all(file_reader.get(), 4096), from_memory, "file");

  const char* names[] = {"MONO_A", "MONO_B", "THREE", "EMPTY", "STEREO", "CUT"};
  const std::uint64_t payloads[] = {6144, 4096, 6144, 0, 8192, 16384};
  ASSERT_EQ(from_memory.size(), 6u);
  for (std::size_t i = 0; i < from_memory.size(); ++i) {
    const stream_read& s = from_memory[i];
    EXPECT_EQ(s.info.index, i);
    EXPECT_STREQ(s.info.name, names[i]);
    EXPECT_EQ(s.info.payload_size, payloads[i]);
    char file_name[64];
    std::snprintf(file_name, sizeof file_name, "%04u_%s.wav", static_cast<unsigned>(i), names[i]);
    if (s.info.channel_count == 3) {
      EXPECT_EQ(s.status, ZOR2WAV_ERROR_CHANNEL_COUNT);
      EXPECT_FALSE(fs::exists(dir / "out" / file_name));
      continue;
    }
    EXPECT_EQ(s.status, 0);
    const bytes wav = read_file(dir / "out" / file_name);
    ASSERT_EQ(wav.size(), 44 + 2 * s.samples.size()) << file_name;
    for (std::size_t k = 0; k < s.samples.size(); ++k) {
      ASSERT_EQ(static_cast<std::int16_t>(get_u16le(wav, 44 + 2 * k)), s.samples[k])
          << file_name << " sample " << k;
    }
  }
  // The end marker in frame 77 of the first block ends that block only.
  EXPECT_EQ(from_memory[0].samples.size(), (77 + 2 * 128) * 28u);
  // Only the first two block pairs of the cut stream are whole.
  EXPECT_EQ(from_memory[5].samples.size(), 2 * 128 * 56u);
}

TEST(LibraryApi, AnyBufferSizeGivesTheSameSequence) {
  const bytes container = mixed_container();
  const std::vector<stream_read> reference = read_all(open_memory(container).get(), 1 << 20);
  for (std::size_t frames : {1u, 2u, 27u, 28u, 29u, 57u, 3583u, 3585u}) {
    expect_same(read_all(open_memory(container).get(), frames), reference,
                "chunks of " + std::to_string(frames));
  }
}

// A stream left early advances the history by the ADPCM frames decoded: here
// one, as if an end marker had followed it.
TEST(LibraryApi, AStreamLeftEarlyAdvancesTheHistoryByWhatWasDecoded) {
  std::mt19937 rng(7);
  const bytes first = random_blocks(rng, 1, false);
  const bytes second = random_blocks(rng, 2, false);
  bytes container = make_header(2048, 1, 8000, "FIRST");
  append(container, first);
  append(container, make_header(4096, 1, 8000, "SECOND"));
  append(container, second);
  bytes marked = container;
  const frame_bytes_t marker = end_marker;
  std::copy(marker.begin(), marker.end(), marked.begin() + 2048 + 16);

  const reader_ptr early = open_memory(container);
  zor2wav_stream_info info{};
  ASSERT_EQ(zor2wav_next_stream(early.get(), &info), 1);
  std::int16_t one = 0;
  ASSERT_EQ(zor2wav_read_pcm_frames(early.get(), &one, 1), 1);
  const std::vector<stream_read> rest = read_all(early.get(), 1000);
  const std::vector<stream_read> whole = read_all(open_memory(marked).get(), 1000);
  ASSERT_EQ(rest.size(), 1u);
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole[0].samples.size(), 28u);
  EXPECT_TRUE(rest[0].samples == whole[1].samples);
}

TEST(LibraryApi, CutHeadersAndPayloadsEndTheWalk) {
  struct cut_case {
    const char* what;
    std::size_t keep;           // bytes of the container kept
    std::size_t streams;        // headers accepted
    std::size_t last_samples;   // decoded from the last stream
  };
  bytes container = make_header(2048, 1, 8000, "A");
  append(container, make_block({}, make_frame(0x0C, 0, 0x07)));
  append(container, make_header(2048, 1, 8000, "B"));
  append(container, make_block({}, make_frame(0x0C, 0, 0x07)));
  const cut_case cases[] = {
      {"whole", container.size(), 2, 3584},
      {"second payload cut after 100 frames", 2 * 2048 + 2048 + 1600 + 5, 2, 100 * 28},
      {"second payload missing", 3 * 2048, 2, 0},
      {"second header cut", 2 * 2048 + 100, 2, 0},  // its fields are there, its payload not
      {"first payload cut", 2048 + 16, 1, 28},
      {"magic only", 4, 1, 0},
  };
  for (const cut_case& c : cases) {
    const bytes cut(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(c.keep));
    const std::vector<stream_read> streams = read_all(open_memory(cut).get(), 500);
    ASSERT_EQ(streams.size(), c.streams) << c.what;
    EXPECT_EQ(streams.back().samples.size(), c.last_samples) << c.what;
  }
}

TEST(LibraryApi, ArgumentsAndStatesOutsideAStream) {
  EXPECT_EQ(zor2wav_open_file("/nonexistent/x_ZOR.DAT"), nullptr);
  EXPECT_EQ(zor2wav_open_file(fs::temp_directory_path().c_str()), nullptr);  // a directory
  zor2wav_stream_info info{};
  std::int16_t sample = 0;
  EXPECT_EQ(zor2wav_next_stream(nullptr, &info), ZOR2WAV_ERROR_ARGUMENT);
  EXPECT_EQ(zor2wav_read_pcm_frames(nullptr, &sample, 1), ZOR2WAV_ERROR_ARGUMENT);
  zor2wav_close(nullptr);

  const bytes container = mixed_container();
  const reader_ptr reader = open_memory(container);
  EXPECT_EQ(zor2wav_read_pcm_frames(reader.get(), &sample, 1), 0);  // before the first stream
  ASSERT_EQ(zor2wav_next_stream(reader.get(), &info), 1);
  EXPECT_EQ(zor2wav_read_pcm_frames(reader.get(), nullptr, 1), ZOR2WAV_ERROR_ARGUMENT);
  EXPECT_EQ(zor2wav_read_pcm_frames(reader.get(), nullptr, 0), 0);

  const reader_ptr empty(zor2wav_open_memory(nullptr, 0), &zor2wav_close);
  ASSERT_TRUE(empty);
  EXPECT_EQ(zor2wav_next_stream(empty.get(), &info), 0);
  EXPECT_EQ(zor2wav_next_stream(empty.get(), &info), 0);

  EXPECT_STREQ(zor2wav_error_text(ZOR2WAV_ERROR_CHANNEL_COUNT), "unsupported channel count");
  EXPECT_STREQ(zor2wav_error_text(ZOR2WAV_ERROR_READ), "can't read file");
  EXPECT_STREQ(zor2wav_error_text(1), "unknown error");
  EXPECT_STREQ(zor2wav_end_text(ZOR2WAV_END_PAYLOAD_CUT), "the last stream is cut short by the end of the file");
  EXPECT_STREQ(zor2wav_end_text(ZOR2WAV_ERROR_READ), "can't read file");
  EXPECT_STREQ(zor2wav_end_text(0), "unknown end");
  EXPECT_EQ(zor2wav_version(), std::to_string(ZOR2WAV_VERSION_MAJOR) + "." +
                                   std::to_string(ZOR2WAV_VERSION_MINOR) + "." +
                                   std::to_string(ZOR2WAV_VERSION_PATCH));
}

TEST(LibraryApi, OpenFailuresSayWhyInErrno) {
  errno = 0;
  EXPECT_EQ(zor2wav_open_file("/nonexistent/x_ZOR.DAT"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(zor2wav_open_file(fs::temp_directory_path().c_str()), nullptr);
  EXPECT_EQ(errno, EISDIR);
  errno = 0;
  EXPECT_EQ(zor2wav_open_io(nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  const zor2wav_io no_callback{nullptr, 0, nullptr};
  errno = 0;
  EXPECT_EQ(zor2wav_open_io(&no_callback), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

// A container held in pieces of odd sizes, as an archive or a network buffer
// may hold one, read through the io callback. Reads that touch
// [fail_begin, fail_end) fail; a read that reaches short_end stops there, as
// if the container ended early.
struct piecewise_source {
  std::vector<bytes> pieces;
  std::uint64_t length = 0;
  std::uint64_t fail_begin = 0;
  std::uint64_t fail_end = 0;
  std::optional<std::uint64_t> short_end;
  int calls = 0;

  explicit piecewise_source(const bytes& container) : length(container.size()) {
    const std::size_t sizes[] = {1, 7, 2049, 333, 4096, 13, 2047};
    for (std::size_t at = 0, i = 0; at < container.size(); ++i) {
      const std::size_t n = std::min(sizes[i % std::size(sizes)], container.size() - at);
      pieces.emplace_back(container.begin() + static_cast<std::ptrdiff_t>(at),
                          container.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    }
  }

  static std::int64_t read_at(void* user, std::uint64_t offset, void* buffer, std::size_t size) {
    auto& source = *static_cast<piecewise_source*>(user);
    ++source.calls;
    EXPECT_LE(offset + size, source.length) << "read past the length";
    if (offset < source.fail_end && offset + size > source.fail_begin) {
      return -1;
    }
    if (source.short_end) {
      size = static_cast<std::size_t>(std::min<std::uint64_t>(size, *source.short_end > offset ? *source.short_end - offset : 0));
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t piece_start = 0;
    std::size_t copied = 0;
    for (const bytes& piece : source.pieces) {
      const std::uint64_t at = offset + copied;
      if (copied < size && at < piece_start + piece.size()) {
        const auto from = static_cast<std::size_t>(at - piece_start);
        const std::size_t n = std::min(piece.size() - from, size - copied);
        std::copy_n(piece.begin() + static_cast<std::ptrdiff_t>(from), n, out + copied);
        copied += n;
      }
      piece_start += piece.size();
    }
    return static_cast<std::int64_t>(copied);
  }

  reader_ptr open() {
    const zor2wav_io io{&read_at, length, this};
    return reader_ptr(zor2wav_open_io(&io), &zor2wav_close);
  }
};

// Containers whose streams end every way: markers, cut payloads, a refused
// channel count, an empty stream, trailing bytes.
std::vector<std::pair<std::string, bytes>> walk_cases() {
  std::vector<std::pair<std::string, bytes>> cases;
  const bytes mixed = mixed_container();
  cases.emplace_back("mixed", mixed);
  // Cut inside the last stereo stream: in a left block, in a right block,
  // right after a pair, inside the last header.
  const std::size_t last_payload = mixed.size() - (5 * 2048 - 1000);
  for (const std::size_t keep : {last_payload + 100, last_payload + 2048 + 17, last_payload + 4096,
                                 last_payload - 1000}) {
    cases.emplace_back("mixed cut at " + std::to_string(keep),
                       bytes(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(keep)));
  }
  std::mt19937 rng(5);
  bytes trailing = make_header(2048 + 700, 1, 8000, "TRAIL");
  append(trailing, random_blocks(rng, 2, true));
  append(trailing, bytes(5000, 0x5A));
  cases.emplace_back("trailing bytes", trailing);
  bytes exact = make_header(3 * 2048, 2, 8000, "EXACT");
  append(exact, random_blocks(rng, 6, true));
  cases.emplace_back("exact", exact);
  return cases;
}

// The frame count is what reading gives, asked before, during and after the
// reading, through any source; and asking changes nothing that is read.
TEST(LibraryApi, FrameCountsEqualTheFramesRead) {
  for (const auto& [what, container] : walk_cases()) {
    const std::vector<stream_read> plain = read_all(open_memory(container).get(), 1000);
    piecewise_source source(container);
    const reader_ptr reader = source.open();
    ASSERT_TRUE(reader);
    EXPECT_EQ(zor2wav_stream_frame_count(reader.get()), 0) << what << ": before the first stream";
    std::vector<stream_read> counted;
    zor2wav_stream_info info{};
    while (zor2wav_next_stream(reader.get(), &info) == 1) {
      const std::int64_t before = zor2wav_stream_frame_count(reader.get());
      stream_read s{info, 0, {}};
      std::vector<std::int16_t> buffer(2 * 999);
      for (int call = 0;; ++call) {
        if (call == 3) {
          EXPECT_EQ(zor2wav_stream_frame_count(reader.get()), before) << what << ": while reading";
        }
        const std::int64_t got = zor2wav_read_pcm_frames(reader.get(), buffer.data(), 999);
        if (got <= 0) {
          s.status = got;
          break;
        }
        s.samples.insert(s.samples.end(), buffer.begin(), buffer.begin() + got * info.channel_count);
      }
      EXPECT_EQ(zor2wav_stream_frame_count(reader.get()), before) << what << ": after reading";
      if (info.channel_count == 1 || info.channel_count == 2) {
        EXPECT_EQ(before, static_cast<std::int64_t>(s.samples.size() / info.channel_count))
            << what << ", stream " << info.index;
      } else {
        EXPECT_EQ(before, ZOR2WAV_ERROR_CHANNEL_COUNT) << what;
      }
      counted.push_back(std::move(s));
    }
    expect_same(counted, plain, what);
  }
  EXPECT_EQ(zor2wav_stream_frame_count(nullptr), ZOR2WAV_ERROR_ARGUMENT);
}

TEST(LibraryApi, WalkEndSaysWhyTheWalkEnded) {
  const bytes mixed = mixed_container();
  bytes trailing = mixed;
  trailing.resize(mixed.size() - (5 * 2048 - 1000) + 4 * 2048);  // the cut stream's first two pairs
  bytes one = make_header(2048, 1, 8000, "ONE");
  append(one, make_block({}, make_frame(0x0C, 0, 0x07)));
  bytes one_and_junk = one;
  append(one_and_junk, bytes(100, 'x'));
  struct end_case {
    const char* what;
    bytes container;
    std::size_t streams;
    int end;
  };
  const end_case cases[] = {
      {"empty", {}, 0, ZOR2WAV_END_OF_CONTAINER},
      {"one stream, exactly", one, 1, ZOR2WAV_END_OF_CONTAINER},
      {"trailing bytes", one_and_junk, 1, ZOR2WAV_END_NO_MAGIC},
      {"not a container", bytes(5000, 'x'), 0, ZOR2WAV_END_NO_MAGIC},
      {"last payload cut", mixed, 6, ZOR2WAV_END_PAYLOAD_CUT},
      {"last header cut", bytes(one.begin(), one.begin() + 100), 1, ZOR2WAV_END_PAYLOAD_CUT},
  };
  for (const end_case& c : cases) {
    const reader_ptr reader = open_memory(c.container);
    zor2wav_stream_info info{};
    std::size_t streams = 0;
    EXPECT_EQ(zor2wav_walk_end(reader.get()), 0) << c.what;
    while (zor2wav_next_stream(reader.get(), &info) == 1) {
      ++streams;
      EXPECT_EQ(zor2wav_walk_end(reader.get()), 0) << c.what << ": the walk goes on";
    }
    EXPECT_EQ(streams, c.streams) << c.what;
    EXPECT_EQ(zor2wav_walk_end(reader.get()), c.end) << c.what;
    EXPECT_EQ(zor2wav_next_stream(reader.get(), &info), 0) << c.what;
    EXPECT_EQ(zor2wav_walk_end(reader.get()), c.end) << c.what;
  }
  EXPECT_EQ(zor2wav_walk_end(nullptr), ZOR2WAV_ERROR_ARGUMENT);
}

// A callback that gives fewer bytes than asked before the length has found
// the container's end there: the reader goes on as if it were cut there.
// A source that ends before the length it gave is the container ending
// there: for the walk, for the samples, and for the frame count, which once
// took the length's word for a stereo stream's right block (3584 counted,
// 168 decoded).
TEST(LibraryApi, AShortReadIsTheEndOfTheContainer) {
  const bytes container = walk_cases()[0].second;
  // The STEREO stream's payload starts at 26624: its first right block at
  // 28672, its second at 32768.
  for (const std::uint64_t end : {std::uint64_t{3000}, std::uint64_t{2048 * 5 + 9}, std::uint64_t{20000},
                                  std::uint64_t{28672 + 100}, std::uint64_t{32768 + 2047}}) {
    const std::string what = "ending at " + std::to_string(end);
    piecewise_source source(container);
    source.short_end = end;
    const bytes cut(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(end));
    const reader_ptr reader = source.open();
    expect_same(read_all(reader.get(), 500), read_all(open_memory(cut).get(), 500), what);
    EXPECT_EQ(zor2wav_walk_end(reader.get()), ZOR2WAV_END_PAYLOAD_CUT) << what;

    piecewise_source counted_source(container);
    counted_source.short_end = end;
    const reader_ptr counted = counted_source.open();
    zor2wav_stream_info info{};
    while (zor2wav_next_stream(counted.get(), &info) == 1) {
      if (info.channel_count != 1 && info.channel_count != 2) continue;
      const std::int64_t count = zor2wav_stream_frame_count(counted.get());
      std::int64_t frames = 0;
      std::vector<std::int16_t> buffer(2 * 1000);
      for (std::int64_t got; (got = zor2wav_read_pcm_frames(counted.get(), buffer.data(), 1000)) > 0;) {
        frames += got;
      }
      EXPECT_EQ(count, frames) << what << ", stream " << info.index;
    }
  }
}

// A failing read is an error, never the end of the container: a header's
// ends the walk, a payload's ends its stream only, and the frame count fails
// without being kept, so that it is counted once the reads work again.
TEST(LibraryApi, FailingReadsAreErrorsNotEnds) {
  bytes container = make_header(2048, 1, 8000, "A");
  append(container, make_block({}, make_frame(0x0C, 0, 0x07)));
  append(container, make_header(2 * 2048, 1, 8000, "B"));
  append(container, make_block({}, make_frame(0x0C, 0, 0x07)));
  append(container, make_block({}, make_frame(0x0C, 0, 0x07)));
  append(container, make_header(2048, 1, 8000, "C"));
  append(container, make_block({}, make_frame(0x0C, 0, 0x07)));
  const std::uint64_t b_payload = 3 * 2048;
  const std::uint64_t c_header = 5 * 2048;

  {
    piecewise_source source(container);
    source.fail_begin = c_header;
    source.fail_end = c_header + 1;
    const std::vector<stream_read> streams = read_all(source.open().get(), 4096);
    EXPECT_EQ(streams.size(), 2u);
    const reader_ptr reader = source.open();
    zor2wav_stream_info info{};
    ASSERT_EQ(zor2wav_next_stream(reader.get(), &info), 1);
    ASSERT_EQ(zor2wav_next_stream(reader.get(), &info), 1);
    EXPECT_EQ(zor2wav_next_stream(reader.get(), &info), ZOR2WAV_ERROR_READ);
    EXPECT_EQ(zor2wav_walk_end(reader.get()), ZOR2WAV_ERROR_READ);
  }
  {
    piecewise_source source(container);
    source.fail_begin = b_payload + 2048;  // B's second block
    source.fail_end = b_payload + 2049;
    const reader_ptr reader = source.open();
    zor2wav_stream_info info{};
    ASSERT_EQ(zor2wav_next_stream(reader.get(), &info), 1);
    ASSERT_EQ(zor2wav_next_stream(reader.get(), &info), 1);
    EXPECT_EQ(zor2wav_stream_frame_count(reader.get()), ZOR2WAV_ERROR_READ);
    std::vector<std::int16_t> buffer(8000);
    EXPECT_EQ(zor2wav_read_pcm_frames(reader.get(), buffer.data(), 8000), 3584);  // the first block
    EXPECT_EQ(zor2wav_read_pcm_frames(reader.get(), buffer.data(), 8000), ZOR2WAV_ERROR_READ);
    EXPECT_EQ(zor2wav_read_pcm_frames(reader.get(), buffer.data(), 8000), 0);
    source.fail_end = 0;  // the medium recovers
    EXPECT_EQ(zor2wav_stream_frame_count(reader.get()), 2 * 3584);
    ASSERT_EQ(zor2wav_next_stream(reader.get(), &info), 1);
    EXPECT_STREQ(info.name, "C");
    EXPECT_EQ(zor2wav_read_pcm_frames(reader.get(), buffer.data(), 8000), 3584);
  }
}

// Readers share nothing: two threads, over the same container and over
// different ones, give what one reader after another gives. The
// ThreadSanitizer build runs this too.
TEST(LibraryApiThreads, TwoReadersOnTwoThreadsAgreeWithOneAfterAnother) {
  const bytes first = mixed_container();
  std::mt19937 rng(99);
  bytes second = make_header(8 * 2048, 2, 44100, "OTHER");
  append(second, random_blocks(rng, 16, false));
  const std::vector<stream_read> first_alone = read_all(open_memory(first).get(), 1000);
  const std::vector<stream_read> second_alone = read_all(open_memory(second).get(), 1000);

  for (const bytes* other : {&first, static_cast<const bytes*>(&second)}) {
    std::vector<stream_read> a;
    std::vector<stream_read> b;
    std::thread ta([&] {
      for (int i = 0; i < 4; ++i) a = read_all(open_memory(first).get(), 333);
    });
    std::thread tb([&] {
      for (int i = 0; i < 4; ++i) b = read_all(open_memory(*other).get(), 1000);
    });
    ta.join();
    tb.join();
    expect_same(a, first_alone, "thread a");
    expect_same(b, other == &first ? first_alone : second_alone, "thread b");
  }
}

}  // namespace
}  // namespace zor2wav::test
