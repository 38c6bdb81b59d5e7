/*
 * Turns error kinds into the converter's message texts and maps a stream's outcome to the error it
 * reports, if any. error_texts is indexed by the kind's enum value, so its entries must stay in
 * the order of error_kind. stream_error_of picks the detail each kind carries, and
 * stream_error_message wraps that detail in error_message's frame.
 */
#include "messages/messages.hpp"

#include <array>

namespace zor2wav {
namespace {

// In the order of error_kind.
constexpr std::array<std::string_view, 8> error_texts{
    "can't open file",
    "can't create file",
    "can't write file",
    "can't read file",
    "can't allocate memory",
    "unsupported channel count",
    "wav file size limit reached",
    "destination path too long",
};

}  // namespace

// Relies on error_kind's underlying values running from 0 to 7 in the array's order.
std::string_view error_text(error_kind kind) { return error_texts[static_cast<std::size_t>(kind)]; }

// For cannot_open with detail "a.zor" this gives "error : can't open file. (a.zor)".
std::string error_message(error_kind kind, std::string_view detail) {
  return std::string("error : ")
      .append(error_text(kind))
      .append(". (")
      .append(detail)
      .append(")");
}

std::optional<stream_error> stream_error_of(const stream_result& result,
                                            const zor2wav_stream_info& stream,
                                            std::string_view container_path,
                                            std::uint64_t max_file_bytes) {
  switch (result.outcome) {
    case stream_outcome::converted:
    case stream_outcome::stopped:
    case stream_outcome::left_alone:
      return std::nullopt;
    case stream_outcome::unsupported_channel_count:
      // The detail is the stream's own channel count, taken from stream rather than result.
      return stream_error{error_kind::unsupported_channel_count, std::to_string(stream.channel_count)};
    case stream_outcome::cannot_create:
      return stream_error{error_kind::cannot_create, result.output_path};
    case stream_outcome::cannot_write:
      return stream_error{error_kind::cannot_write, result.output_path};
    case stream_outcome::cannot_read:
      return stream_error{error_kind::cannot_read, std::string(container_path)};
    case stream_outcome::cannot_allocate:
      // Names staging_buffer_message_bytes, the 1 MiB, rather than the slightly larger piece size.
      return stream_error{error_kind::cannot_allocate,
                          std::to_string(staging_buffer_message_bytes) + " bytes"};
    case stream_outcome::size_limit_reached:
      return stream_error{error_kind::size_limit_reached, std::to_string(max_file_bytes) + " bytes"};
  }
  // Reached only for a value outside stream_outcome's enumerators, since each named one returns
  // above.
  return std::nullopt;
}

std::optional<std::string> stream_error_message(const stream_result& result,
                                                const zor2wav_stream_info& stream,
                                                std::string_view container_path,
                                                std::uint64_t max_file_bytes) {
  const std::optional<stream_error> error = stream_error_of(result, stream, container_path, max_file_bytes);
  if (!error) {
    return std::nullopt;
  }
  return error_message(error->kind, error->detail);
}

}  // namespace zor2wav
