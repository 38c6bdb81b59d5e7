// Text the way zortool shows it: UTF-8 for the console and JSON, whatever
// bytes a stream name holds. Pure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "io/file_name.hpp"

namespace zor2wav::tool {

// bytes as UTF-8: valid sequences as they are, and U+FFFD for each maximal
// part of an invalid one (the practice of Python's
// bytes.decode('utf-8', 'replace') and of browsers' TextDecoder), so that
// every client shows a name alike.
std::string utf8_with_replacements(std::string_view bytes);

// text (UTF-8) for a terminal: each control character written out, C0 and
// DEL as \xHH and C1 as \u0080 to \u009f, so that a path or a name can
// never move the cursor, clear the screen or retitle the window.
std::string printable(std::string_view text);

// text (UTF-8) as a JSON string with its quotes.
std::string json_string(std::string_view text);

// The bytes in lower-case hexadecimal, two digits each.
std::string hex_of(std::string_view bytes);

// Seconds as h:mm:ss.
std::string clock_time(std::uint64_t seconds);

// A length in sample frames at a rate as h:mm:ss.mmm, rounded to the
// nearest millisecond; "-" at rate 0.
std::string clock_duration(std::uint64_t frames, std::uint32_t sample_rate);

// The shortest decimal that reads back as value.
std::string shortest_decimal(double value);

// A byte count for people: "512 B", "1.5 kB", "23.4 MB", "1.2 GB" (powers of 1000).
std::string byte_count(std::uint64_t bytes);

// A path as UTF-8 text (its bytes as they are on POSIX systems), and back.
std::string text_of(const std::filesystem::path& path);
std::filesystem::path path_of(std::string_view text);

// Whether a and b differ at most in ASCII case (lower_ascii folds it).
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace zor2wav::tool
