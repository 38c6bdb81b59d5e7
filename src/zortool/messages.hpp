// zortool's messages: one line each on standard error, "zortool: " and what
// they are about (a path, a stream) before the words, which are the
// converter's where the converter has them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "messages/messages.hpp"
#include "zortool/platform.hpp"  // write_text

namespace zor2wav::tool {

inline constexpr std::string_view program_name = "zortool";

// "zortool: subject: text" and a newline ("zortool: text" for an empty
// subject), with control characters written out (printable).
std::string message_line(std::string_view subject, std::string_view text);

// "x_ZOR.DAT: stream 3", what a message about a stream is about.
std::string stream_subject(std::string_view container, std::uint64_t index);

// The converter's words and detail: "can't create file (out/x_ZOR/0000_A.wav)";
// the words alone when the detail is empty (it would repeat the subject).
std::string problem_text(const stream_error& error);

// "can't open file (No such file or directory)", from the errno of an open.
std::string open_problem_text(int error_number);

// "can't read file": the container could not be read.
std::string read_problem_text();

// What a file without a stream header at its start is called.
inline constexpr std::string_view not_a_container_text = "not a container: no stream header at its start";

// What an empty file is called.
inline constexpr std::string_view empty_container_text = "no streams: the file is empty";

}  // namespace zor2wav::tool
