// The converter's error messages, each written once: "error : " and a text,
// then the detail in parentheses. The console line decides what goes around
// them (a newline before when a stream's line is open, one after when not).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wav/stream_outcome.hpp"

namespace zor2wav {

enum class error_kind {
  cannot_open,                // the container; detail: its path as given
  cannot_create,              // a WAV file; detail: its path
  cannot_write,               // a WAV file; detail: its path
  cannot_read,                // the container; detail: its path as given
  cannot_allocate,            // detail: the staging buffer's size in bytes
  unsupported_channel_count,  // detail: the count
  size_limit_reached,         // detail: the limit in bytes
  destination_too_long,       // detail: the destination as given
};

// "error : can't open file. (detail)", and so on for each kind.
std::string error_message(error_kind kind, std::string_view detail);

// The words of a kind alone, "can't open file", for clients that frame their
// messages their own way.
std::string_view error_text(error_kind kind);

// What went wrong with a stream, as a kind and its detail; nothing when it
// was converted or stopped (a stop prints nothing).
struct stream_error {
  error_kind kind;
  std::string detail;
};
std::optional<stream_error> stream_error_of(const stream_result& result,
                                            const zor2wav_stream_info& stream,
                                            std::string_view container_path,
                                            std::uint64_t max_file_bytes = max_wav_file_bytes);

// The message for what became of a stream, or nothing when it was converted
// or stopped.
std::optional<std::string> stream_error_message(const stream_result& result,
                                                const zor2wav_stream_info& stream,
                                                std::string_view container_path,
                                                std::uint64_t max_file_bytes = max_wav_file_bytes);

}  // namespace zor2wav
