/*
 * Turns stream-name bytes and numbers into text for the console and JSON. Name bytes are first
 * made valid UTF-8 by utf8_with_replacements, then either escaped for a terminal by printable or
 * quoted by json_string. The other free functions format hex, clock times, durations, decimals,
 * byte counts and paths. None of them keeps state between calls.
 */
#include "zortool/text.hpp"

#include <array>
#include <charconv>
#include <cstdio>

namespace zor2wav::tool {
namespace {

// U+FFFD as UTF-8 bytes, appended once for each broken sequence.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The bytes a sequence starting with lead needs after it, and the range its
// first continuation byte must be in (the later ones are 80..BF); 0 bytes
// for a byte that starts no sequence.
struct utf8_lead {
  int continuation_bytes;
  unsigned char first_low;
  unsigned char first_high;
};

// C0, C1, F5..FF and the continuation bytes 80..BF all get 0 continuation bytes, so each such byte
// on its own becomes one U+FFFD.
utf8_lead lead_of(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF};
  if (byte == 0xE0) return {2, 0xA0, 0xBF};  // no overlong forms
  if (byte == 0xED) return {2, 0x80, 0x9F};  // no surrogates
  if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x80, 0xBF};
  if (byte == 0xF0) return {3, 0x90, 0xBF};
  if (byte == 0xF4) return {3, 0x80, 0x8F};  // nothing past U+10FFFF
  if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x80, 0xBF};
  return {0, 0, 0};
}

}  // namespace

std::string utf8_with_replacements(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      text += bytes[i++];
      continue;
    }
    const utf8_lead lead = lead_of(byte);
    // The longest start of a valid sequence: a lead and the continuation
    // bytes that fit it. Whole, it is copied; cut short, it is one U+FFFD
    // and the byte that broke it starts afresh.
    std::size_t end = i + 1;
    // end stops at the first byte outside its place's range, or at the input's end, and is not
    // moved past that byte. Example: E2 82 41 stops with end = i+2, so one U+FFFD stands for E2 82
    // and 41 is then read again as ASCII.
    for (int k = 0; k < lead.continuation_bytes && end < bytes.size(); ++k, ++end) {
      const auto next = static_cast<unsigned char>(bytes[end]);
      const unsigned char low = k == 0 ? lead.first_low : 0x80;
      const unsigned char high = k == 0 ? lead.first_high : 0xBF;
      if (next < low || next > high) {
        break;
      }
    }
    // A lead with 0 continuation bytes still leaves end = i+1, so every pass of the outer loop
    // moves forward by at least one byte.
    if (lead.continuation_bytes > 0 && end - i == static_cast<std::size_t>(lead.continuation_bytes) + 1) {
      text.append(bytes.substr(i, end - i));
    } else {
      text.append(replacement_character);
    }
    i = end;
  }
  return text;
}

std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // At the last byte next is 0, so a final lone C2 is copied as it is.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    std::array<char, 8> escape{};
    if (byte < 0x20 || byte == 0x7F) {
      // "\x1b" plus its terminator fits the 8-byte buffer.
      std::snprintf(escape.data(), escape.size(), "\\x%02x", byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      std::snprintf(escape.data(), escape.size(), "\\u%04x", next);
      ++i;
    } else {
      shown += text[i];
      continue;
    }
    shown += escape.data();
  }
  return shown;
}

std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Only quote, backslash and bytes below 0x20 are escaped; DEL and bytes from 0x80 up pass
    // through unchanged, the text being taken as UTF-8 already.
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      std::array<char, 8> escape{};
      std::snprintf(escape.data(), escape.size(), "\\u%04x", byte);
      quoted += escape.data();
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

std::string hex_of(std::string_view bytes) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // High nibble first: byte 0xA7 gives "a7".
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

std::string clock_time(std::uint64_t seconds) {
  std::array<char, 40> text{};
  // Hours do not wrap at 24: 90061 seconds gives "25:01:01".
  std::snprintf(text.data(), text.size(), "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  return text.data();
}

std::string clock_duration(std::uint64_t frames, std::uint32_t sample_rate) {
  if (sample_rate == 0) {
    return "-";
  }
  std::uint64_t seconds = frames / sample_rate;
  // Rounds half up. The remainder is below 2^32, so multiplying it by 1000 fits 64 bits. Example:
  // 44099 frames at 44100 gives (44099000 + 22050) / 44100 = 1000, which carries to 1 second and
  // .000.
  std::uint64_t milliseconds = (frames % sample_rate * 1000 + sample_rate / 2) / sample_rate;
  if (milliseconds == 1000) {
    ++seconds;
    milliseconds = 0;
  }
  std::array<char, 8> fraction{};
  std::snprintf(fraction.data(), fraction.size(), ".%03u", static_cast<unsigned>(milliseconds));
  return clock_time(seconds) + fraction.data();
}

std::string shortest_decimal(double value) {
  std::array<char, 32> text{};
  // to_chars without a precision gives the shortest round-trip form, whose length stays well
  // within 32 characters.
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

std::string byte_count(std::uint64_t bytes) {
  if (bytes < 1000) {
    return std::to_string(bytes) + " B";
  }
  constexpr std::array<const char*, 5> units{"kB", "MB", "GB", "TB", "PB"};
  auto value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // 999.95 is used rather than 1000 because %.1f would show 999.95..999.99 as "1000.0". Example:
  // 999960 bytes gives 999.96 kB, moves on to 0.99996 MB, and prints "1.0 MB". Counts past the PB
  // range stay in PB.
  while (value >= 999.95 && unit + 1 < units.size()) {
    value /= 1000;
    ++unit;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f %s", value, units[unit]);
  return text.data();
}

std::string text_of(const std::filesystem::path& path) {
  // u8string gives the path as UTF-8; its bytes are copied into std::string one for one, and
  // path_of reverses this.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path path_of(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The size test comes first, so strings of different lengths are never lowered.
  return a.size() == b.size() && lower_ascii(a) == lower_ascii(b);
}

}  // namespace zor2wav::tool
