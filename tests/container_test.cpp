/*
 * Unit tests for the stream header code, with no executable involved. payload_size_of must round
 * each channel's length up to whole 2048-byte blocks and multiply by the channel count in 64-bit
 * arithmetic. parse_stream_header must read length, channel count, rate and a name of at most
 * sixteen bytes, and must refuse a header whose first byte is altered.
 */
#include "container/stream_header.hpp"

#include <gtest/gtest.h>

#include "support/container_builder.hpp"

namespace zor2wav {
namespace {

TEST(PayloadSize, RoundsEachChannelUpToWholeBlocksWithoutWrapping) {
  struct size_case {
    std::uint32_t channel_length;
    std::uint32_t channel_count;
    std::uint64_t payload_size;
  };
  const size_case cases[] = {
      {0, 1, 0},
      {1, 1, 2048},
      {2048, 1, 2048},
      {2049, 1, 4096},
      {4096, 2, 8192},
      {0xFFFFFFFF, 1, 0x100000000},              // rounding up would wrap at 32 bits
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF00000000},  // so would the product
  };
  for (const size_case& c : cases) {
    EXPECT_EQ(payload_size_of(c.channel_length, c.channel_count), c.payload_size)
        << c.channel_length << " x " << c.channel_count;
  }
}

TEST(StreamHeader, ReadsTheFieldsAndANameOfAtMostSixteenBytes) {
  test::bytes header = test::make_header(0x01020304, 2, 22050, "ABCDEFGHIJKLMNOP");
  header[68] = 'Q';  // the byte after the name field never joins the name
  const auto parsed = parse_stream_header(std::span<const std::uint8_t, 2048>(header.data(), 2048));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->channel_length, 0x01020304u);
  EXPECT_EQ(parsed->channel_count, 2u);
  EXPECT_EQ(parsed->sample_rate, 22050u);
  EXPECT_EQ(parsed->stream_name, "ABCDEFGHIJKLMNOP");

  // The name field spans offsets 52 to 67, so the 'Q' at 68 lies just past it; a zero at the
  // fourth byte cuts the name to "ABC".
  header[52 + 3] = 0;
  EXPECT_EQ(parse_stream_header(std::span<const std::uint8_t, 2048>(header.data(), 2048))->stream_name,
            "ABC");
  // The first byte is part of what the parser checks, so changing it makes parsing yield nothing.
  header[0] = 'z';
  EXPECT_FALSE(parse_stream_header(std::span<const std::uint8_t, 2048>(header.data(), 2048)));
}

}  // namespace
}  // namespace zor2wav
