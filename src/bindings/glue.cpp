// The converter's rules for the bindings (glue.h): the converter's own code
// behind every name, message and header that Python and JavaScript show.
#include "bindings/glue.h"

#include <cstring>
#include <new>
#include <string>

#include "bindings/text_out.hpp"
#include "messages/messages.hpp"
#include "wav/output_name.hpp"
#include "wav/stream_outcome.hpp"
#include "wav/wav_header.hpp"

// The opaque set behind the zor2wav_glue_names handle of glue.h. zor2wav_glue_names_new allocates
// one and zor2wav_glue_names_free deletes it, and every name claimed through it is remembered by
// its file_name_set.
struct zor2wav_glue_names {
  zor2wav::file_name_set set{true, {}};
};

namespace {

using namespace zor2wav;

// The name that names gives `wanted` (made by make_wanted), handed out;
// given only when it fits.
template <typename MakeWanted>
std::size_t claim(zor2wav_glue_names* names, const MakeWanted& make_wanted, char* out, std::size_t size) {
  return text_out(
      [&] {
        // next proposes a name for the wanted one, taking into account the names the set already
        // keeps.
        std::string name = names->set.next(make_wanted());
        // The name is kept only when it fits in out together with its NUL. If it does not fit, the
        // set is unchanged and a retry with a larger buffer gets the same name. Example: for
        // "a.wav" (5 chars), size 5 keeps nothing and returns 5, and the caller then asks again
        // with 6 bytes.
        if (name.size() < size) {
          names->set.keep(name);
        }
        return name;
      },
      out, size);
}

}  // namespace

extern "C" {

std::size_t zor2wav_glue_output_name(const zor2wav_stream_info* info, char* out, std::size_t size) {
  return text_out([info] { return output_name_of(info->index, info->name); }, out, size);
}

std::size_t zor2wav_glue_file_name(const zor2wav_stream_info* info, char* out, std::size_t size) {
  return text_out([info] { return converter_file_name(info->index, info->name); }, out, size);
}

std::size_t zor2wav_glue_stream_message(const zor2wav_stream_info* info, double frames,
                                        const char* container_name, char* out, std::size_t size) {
  return text_out(
      [&] {
        // The double from the caller is exact up to 2^53, so casting it to int64 keeps the count.
        // stream_error_message gives no message for a converted stream, which reaches the caller
        // as "".
        const stream_result result{outcome_of_frame_count(*info, static_cast<std::int64_t>(frames)), {}};
        return stream_error_message(result, *info, container_name).value_or("");
      },
      out, size);
}

std::size_t zor2wav_glue_read_error_message(const char* container_name, char* out, std::size_t size) {
  return text_out([container_name] { return error_message(error_kind::cannot_read, container_name); }, out,
                  size);
}

void zor2wav_glue_wav_header(std::uint8_t* out, std::uint32_t channel_count, std::uint32_t sample_rate,
                             std::uint32_t data_size) {
  const auto header = make_wav_header(channel_count, sample_rate, data_size);
  // out must have room for the whole header, which glue.h gives as 44 bytes.
  std::memcpy(out, header.data(), header.size());
}

// With nothrow, failed allocation yields NULL instead of an exception crossing into C.
zor2wav_glue_names* zor2wav_glue_names_new(void) { return new (std::nothrow) zor2wav_glue_names{}; }

void zor2wav_glue_names_free(zor2wav_glue_names* names) { delete names; }

std::size_t zor2wav_glue_names_claim(zor2wav_glue_names* names, const char* file_name, char* out,
                                     std::size_t size) {
  return claim(names, [file_name] { return safe_file_name(file_name, true); }, out, size);
}

std::size_t zor2wav_glue_folder_claim(zor2wav_glue_names* names, const char* container_name, char* out,
                                      std::size_t size) {
  return claim(
      names, [container_name] { return container_folder_name(container_name, true); }, out, size);
}

}  // extern "C"
