#include "wav/wav_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "messages/messages.hpp"
#include "io/windows_names.hpp"
#include "support/container_builder.hpp"
#include "support/run_program.hpp"
#include "support/wav_reader.hpp"

namespace zor2wav {
namespace {

TEST(WavHeader, FillsTheTemplateWithTheStreamsValues) {
  const auto header = make_wav_header(1, 22050, 7168);
  const std::array<std::uint8_t, 44> expected{
      'R',  'I',  'F',  'F',   //
      0x24, 0x1C, 0x00, 0x00,  // RIFF size: 7168 + 36
      'W',  'A',  'V',  'E',   //
      'f',  'm',  't',  ' ',   //
      16,   0,    0,    0,     // format chunk size
      1,    0,                 // PCM
      1,    0,                 // channels
      0x22, 0x56, 0x00, 0x00,  // sample rate 22050
      0x44, 0xAC, 0x00, 0x00,  // byte rate 44100
      2,    0,                 // block align
      16,   0,                 // bits per sample
      'd',  'a',  't',  'a',   //
      0x00, 0x1C, 0x00, 0x00,  // data size 7168
  };
  EXPECT_EQ(header, expected);
  // The byte rate is a 32-bit field: a hostile rate wraps instead of overflowing.
  const auto stereo = make_wav_header(2, 0xFFFFFFFF, 0);
  EXPECT_EQ(test::get_u32le(test::bytes(stereo.begin(), stereo.end()), 28), 0xFFFFFFFCu);
}

// Windows makes a device or an alternate data stream of these file names, so
// its build refuses them; the rule is tested on every platform.
TEST(WindowsNames, DevicesByTheirBaseInAnyCaseAndAnyColon) {
  const std::pair<const char*, bool> cases[] = {
      {"0000_BGM.wav", false},
      {"0000_a:b.wav", true},
      {":", true},
      {"NUL.wav", true},
      {"nul.wav", true},
      {"Con.wav", true},
      {"PRN", true},
      {"aux.x.wav", true},        // the base ends at the first dot
      {"NUL .wav", true},         // trailing spaces are ignored
      {"NUL  .a.wav", true},
      {"COM1.wav", true},
      {"com9.wav", true},
      {"LPT1.wav", true},
      {"lPt9.wav", true},
      {"COM0.wav", false},
      {"COM10.wav", false},
      {"LPT.wav", false},
      {"NULL.wav", false},
      {"CONSOLE.wav", false},
      {" NUL.wav", false},        // a leading space is part of the name
      {"NUL_.wav", false},
      {"xNUL.wav", false},
      {".wav", false},
      {"", false},
  };
  for (const auto& [name, device_or_stream] : cases) {
    EXPECT_EQ(is_device_or_stream_name_on_windows(name), device_or_stream) << name;
  }
}

// A WAV's size fields are 32-bit, so a stream is cut at the last whole sample
// frame that fits; here the limit is made small to show it.
TEST(ConvertStream, CutsAtTheSizeLimitWithCorrectSizes) {
  test::scratch_dir dir;
  // Blocks of frames decoding to 7, 0, 0, ...: 3584 samples each.
  const test::bytes block = test::make_block({}, test::make_frame(0x0C, 0, 0x07));
  const std::string prefix = dir.path.string() + "/";
  for (std::uint32_t channels : {1u, 2u}) {
    test::bytes container = test::make_header(2048, channels, 8000, "cut");
    for (std::uint32_t c = 0; c < channels; ++c) test::append(container, block);
    const std::unique_ptr<zor2wav_reader, decltype(&zor2wav_close)> reader(
        zor2wav_open_memory(container.data(), container.size()), &zor2wav_close);
    zor2wav_stream_info stream{};
    ASSERT_EQ(zor2wav_next_stream(reader.get(), &stream), 1);
    const stream_result result = convert_stream(reader.get(), stream, {prefix, "cut.wav", {}, {}}, 44 + 1003);
    EXPECT_EQ(result.outcome, stream_outcome::size_limit_reached);
    EXPECT_EQ(stream_error_message(result, stream, "in.dat", 44 + 1003),
              "error : wav file size limit reached. (1047 bytes)");
    const test::bytes wav = test::read_file(dir / "cut.wav");
    const std::size_t kept = channels == 1 ? 1002 : 1000;  // whole sample frames only
    ASSERT_EQ(wav.size(), 44 + kept);
    EXPECT_EQ(test::get_u32le(wav, 4), 36 + kept);
    EXPECT_EQ(test::get_u32le(wav, 40), kept);
    const auto contents = test::read_wav(dir / "cut.wav");
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->frames, static_cast<std::int64_t>(kept / (2 * channels)));
  }
}

using unique_reader = std::unique_ptr<zor2wav_reader, decltype(&zor2wav_close)>;

unique_reader open_memory(const test::bytes& container) {
  return unique_reader(zor2wav_open_memory(container.data(), container.size()), &zor2wav_close);
}

// The samples of the reader's next stream.
std::vector<std::int16_t> next_stream_samples(zor2wav_reader* reader) {
  zor2wav_stream_info stream{};
  EXPECT_EQ(zor2wav_next_stream(reader, &stream), 1);
  std::vector<std::int16_t> samples(1 << 16);
  const std::int64_t frames = zor2wav_read_pcm_frames(reader, samples.data(), samples.size());
  samples.resize(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)));
  return samples;
}

// The decoder history carries over from stream to stream, so what is read of
// a stream whose file fails decides the samples of the next one: the
// converter reads no more of it, zortool reads it to its end.
TEST(WriteStreamFile, WhatIsReadOfAFailedStreamDecidesTheNextStreamsSamples) {
  test::bytes first = test::make_header(2048, 1, 8000, "A");
  test::append(first, test::make_block({}, test::plus_4096));
  test::bytes second = test::make_header(2048, 1, 8000, "B");
  test::append(second, test::make_block({}, test::make_frame(0x10, 0, 0x00)));  // filter 1: history shows
  test::bytes both = first;
  test::append(both, second);

  const unique_reader after_whole_first = open_memory(both);
  next_stream_samples(after_whole_first.get());
  const std::vector<std::int16_t> as_if_written = next_stream_samples(after_whole_first.get());
  const std::vector<std::int16_t> from_zero = next_stream_samples(open_memory(second).get());
  ASSERT_NE(as_if_written, from_zero);

  test::scratch_dir dir;
  for (const auto& [reading, expected] : {std::pair{failed_stream_reading::stop, from_zero},
                                          std::pair{failed_stream_reading::to_the_end, as_if_written}}) {
    const unique_reader reader = open_memory(both);
    zor2wav_stream_info stream{};
    ASSERT_EQ(zor2wav_next_stream(reader.get(), &stream), 1);
    wav_file_target target;
    target.path = dir / "missing" / "a.wav";
    target.after_failure = reading;
    EXPECT_EQ(write_stream_file(reader.get(), stream, target).outcome, stream_outcome::cannot_create);
    EXPECT_EQ(next_stream_samples(reader.get()), expected) << static_cast<int>(reading);
  }
}

}  // namespace
}  // namespace zor2wav
