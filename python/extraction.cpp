// What the Python package alone calls besides the library's C API and the
// bindings' glue (src/bindings/glue.h): the conversion of one stream into a
// WAV file as `extract` keeps them (every stream, a taken name numbered).
// Compiled with the library into the package's one native library.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/text_out.hpp"
#include "messages/messages.hpp"
#include "io/file_name.hpp"
#include "io/platform_files.hpp"
#include "wav/output_name.hpp"
#include "wav/wav_writer.hpp"
#include "zor2wav.h"

namespace {

using namespace zor2wav;

// What zorpy_extraction_convert returns.
enum extraction_result {
  extraction_written = 0,      // path holds the file; message is set when the file was cut
  extraction_refused = 1,      // no file; message says why, as the converter would
  extraction_read_error = 2,   // reading the container failed; no file
  extraction_write_error = 3,  // the file could not be written; message says which
  extraction_no_memory = -1,
};

}  // namespace

// One extract call: where the files go, and the files no stream may replace
// (the container, and the files of the streams before).
struct zorpy_extraction {
  std::string dest_prefix;
  std::optional<file_identity> container;
  std::vector<file_identity> written;
};

extern "C" {

// Starts an extraction into dest_prefix (a folder path ending in a
// separator). With has_container, the file of that identity is the
// container itself, which no stream may replace. NULL when memory runs out.
ZOR2WAV_API zorpy_extraction* zorpy_extraction_open(const char* dest_prefix, int has_container,
                                                    std::uint64_t device, std::uint64_t inode) {
  try {
    auto* extraction = new zorpy_extraction{dest_prefix, std::nullopt, {}};
    if (has_container != 0) {
      extraction->container = file_identity{device, inode};
    }
    return extraction;
  } catch (...) {
    return nullptr;
  }
}

// Writes the reader's current stream as the converter's WAV file, under the
// converter's file name made safe for this system, numbered (x_1.wav, ...)
// when a file of this extraction or the container already has it. path gets
// the file's path; message the converter's message when there is one.
ZOR2WAV_API int zorpy_extraction_convert(zorpy_extraction* extraction, zor2wav_reader* reader,
                                         const zor2wav_stream_info* info, char* path,
                                         std::size_t path_size, char* message, std::size_t message_size) {
  try {
    copy_out("", message, message_size);
    const auto taken = [extraction](std::string_view name) {
      const std::string candidate = output_path_of(extraction->dest_prefix, name);
      return names_one_of(candidate.c_str(), extraction->written) ||
             (extraction->container && identity_of(candidate.c_str()) == extraction->container);
    };
    const std::string file_name = unique_file_name(
        safe_file_name(converter_file_name(info->index, info->name), windows_file_names), taken);
    const wav_destination destination{extraction->dest_prefix, file_name, extraction->container,
                                      &extraction->written};
    const stream_result result = convert_stream(reader, *info, destination);
    copy_out(result.output_path, path, path_size);
    if (const auto text = stream_error_message(result, *info, {})) {
      copy_out(*text, message, message_size);
    }
    switch (result.outcome) {
      case stream_outcome::converted:
      case stream_outcome::size_limit_reached:
        return extraction_written;
      case stream_outcome::cannot_read:
        return extraction_read_error;
      case stream_outcome::cannot_write:
        return extraction_write_error;
      case stream_outcome::cannot_allocate:
        return extraction_no_memory;
      case stream_outcome::unsupported_channel_count:
      case stream_outcome::cannot_create:
      case stream_outcome::stopped:
      case stream_outcome::left_alone:
        break;
    }
    return extraction_refused;
  } catch (...) {
    return extraction_no_memory;
  }
}

// Ends an extraction. NULL is fine.
ZOR2WAV_API void zorpy_extraction_close(zorpy_extraction* extraction) { delete extraction; }

}  // extern "C"
