// zortool cat: one stream as a WAV file on standard output, its sizes in
// the header from the frame count, so that a pipe gets a valid file.
#include <cstdio>

#include "process/process_setup.hpp"
#include "wav/wav_writer.hpp"
#include "zortool/commands.hpp"
#include "zortool/container_walk.hpp"
#include "zortool/messages.hpp"
#include "zortool/platform.hpp"
#include "zortool/selection.hpp"
#include "zortool/text.hpp"

namespace zor2wav::tool {

int run_cat(const std::filesystem::path& container, const std::string& stream_arg) {
  const std::string path = text_of(container);
  if (is_terminal(stdout)) {
    write_text(stderr, message_line("cat", "standard output is a terminal (try > out.wav, or | ffplay -)"));
    return exit_usage;
  }
  if (standard_output_was_closed()) {
    write_text(stderr, message_line("cat", "standard output is closed: the stream would be lost"));
    return exit_failed;
  }
  int error_number = 0;
  const unique_reader reader = open_reader(container, error_number);
  if (!reader) {
    write_text(stderr, message_line(path, open_problem_text(error_number)));
    return exit_failed;
  }
  // The streams before the chosen one are decoded too: the decoder history
  // carries over from stream to stream.
  // One item, an index or a name, as -s takes them, but never a list: a
  // stream's name may hold a comma.
  const std::optional<std::uint64_t> index = parse_index(stream_arg);
  const selection_item wanted{stream_arg, !index, index.value_or(0), index.value_or(0)};
  zor2wav_stream_info stream{};
  std::uint64_t count = 0;
  int status = 0;
  while ((status = zor2wav_next_stream(reader.get(), &stream)) > 0 &&
         !item_chooses(wanted, stream.index, name_bytes_of(stream), file_name_text(name_bytes_of(stream)))) {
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
    write_text(stderr, message_line(path, read_problem_text()));
    return exit_failed;
  }
  if (status == 0) {
    const std::string which = index ? "no stream " + stream_arg : "no stream named '" + stream_arg + "'";
    write_text(stderr, message_line(path, which + " (it has " + std::to_string(count) + ")"));
    return exit_failed;
  }

  const std::string subject = stream_subject(path, stream.index);
  const std::int64_t frames = zor2wav_stream_frame_count(reader.get());
  const auto refuse = [&](stream_outcome outcome) {
    const std::optional<stream_error> error =
        stream_error_of({outcome, "standard output"}, stream, "");
    write_text(stderr, message_line(subject, problem_text(*error)));
    return exit_failed;
  };
  if (const stream_outcome known = outcome_of_frame_count(stream, frames); known != stream_outcome::converted) {
    return refuse(known);
  }
  set_up_binary_output(stdout);
  const auto data_bytes =
      static_cast<std::uint32_t>(pcm_bytes_of_frames(static_cast<std::uint64_t>(frames), stream.channel_count));
  const stream_outcome outcome =
      write_wav_stream(reader.get(), stream, stdout, data_bytes, {&stop_requested, {}});
  if (outcome == stream_outcome::converted || outcome == stream_outcome::stopped) {
    return outcome == stream_outcome::converted ? exit_ok : exit_failed;
  }
  return refuse(outcome);
}

}  // namespace zor2wav::tool
