// zortool cat: one stream as a WAV file on standard output, its sizes in
// the header from the frame count, so that a pipe gets a valid file.
#include <cstdio>

#include "cli/process_setup.hpp"
#include "wav/wav_writer.hpp"
#include "zortool/commands.hpp"
#include "zortool/container_walk.hpp"
#include "zortool/messages.hpp"
#include "zortool/platform.hpp"
#include "zortool/text.hpp"

namespace zor2wav::tool {
namespace {

bool is_chosen(const zor2wav_stream_info& stream, const std::optional<std::uint64_t>& index,
               const std::string& name) {
  return index ? stream.index == *index
               : name == name_bytes_of(stream) || name == file_name_text(name_bytes_of(stream));
}

}  // namespace

int run_cat(const std::filesystem::path& container, const std::string& stream_arg) {
  const std::string path = text_of(container);
  if (is_terminal(stdout)) {
    write_text(stderr, message_line("cat", "standard output is a terminal (try > out.wav, or | ffplay -)"));
    return exit_usage;
  }
  int error_number = 0;
  const unique_reader reader = open_reader(container, error_number);
  if (!reader) {
    write_text(stderr, message_line(path, open_problem_text(error_number)));
    return exit_failed;
  }
  // The streams before the chosen one are decoded too: the decoder history
  // carries over from stream to stream.
  const std::optional<std::uint64_t> index = parse_index(stream_arg);
  zor2wav_stream_info stream{};
  std::uint64_t count = 0;
  int status = 0;
  while ((status = zor2wav_next_stream(reader.get(), &stream)) > 0 && !is_chosen(stream, index, stream_arg)) {
    ++count;
    if (!decode_to_stream_end(reader.get(), stream.channel_count, &stop_requested)) {
      status = ZOR2WAV_ERROR_READ;
      break;
    }
  }
  if (stop_requested()) {
    return exit_failed;
  }
  if (status < 0) {
    write_text(stderr, message_line(path, problem_text({error_kind::cannot_read, ""})));
    return exit_failed;
  }
  if (status == 0) {
    const std::string which = index ? "no stream " + stream_arg : "no stream named '" + stream_arg + "'";
    write_text(stderr, message_line(path, which + " (it has " + std::to_string(count) + ")"));
    return exit_failed;
  }

  const std::string subject = stream_subject(path, stream.index);
  const std::optional<std::uint64_t> data_bytes = wav_data_bytes_of(reader.get(), stream);
  const auto refuse = [&](stream_outcome outcome) {
    const std::optional<stream_error> error =
        stream_error_of({outcome, "standard output", std::nullopt}, stream, "");
    write_text(stderr, message_line(subject, problem_text(*error)));
    return exit_failed;
  };
  if (stream.channel_count != 1 && stream.channel_count != 2) {
    return refuse(stream_outcome::unsupported_channel_count);
  }
  if (!data_bytes) {
    return refuse(stream_outcome::cannot_read);
  }
  if (*data_bytes > max_wav_data_bytes(stream.channel_count)) {
    return refuse(stream_outcome::size_limit_reached);
  }
  set_up_binary_output(stdout);
  const stream_outcome outcome = write_wav_stream(
      reader.get(), stream, stdout, static_cast<std::uint32_t>(*data_bytes), {&stop_requested, {}});
  if (outcome == stream_outcome::converted || outcome == stream_outcome::stopped) {
    return outcome == stream_outcome::converted ? exit_ok : exit_failed;
  }
  return refuse(outcome);
}

}  // namespace zor2wav::tool
