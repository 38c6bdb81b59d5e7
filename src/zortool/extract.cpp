// zortool extract: every chosen stream of every container as the
// converter's WAV file, in a folder per container, on several threads.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "process/process_setup.hpp"
#include "io/platform_files.hpp"
#include "wav/wav_writer.hpp"
#include "zortool/commands.hpp"
#include "zortool/container_walk.hpp"
#include "zortool/inputs.hpp"
#include "zortool/messages.hpp"
#include "zortool/platform.hpp"
#include "zortool/progress.hpp"
#include "zortool/stream_names.hpp"
#include "zortool/text.hpp"

namespace zor2wav::tool {
namespace {

namespace fs = std::filesystem;


// One container of the run, as a first look at its headers found it.
struct planned_container {
  input_entry entry;
  std::string path;  // as text, for messages
  fs::path folder;   // where its files go
  std::string folder_key;
  std::string problem;  // printed instead of extracting
  std::string note;     // printed before extracting, unless quiet
  std::vector<zor2wav_stream_info> streams;
  std::vector<bool> chosen;
  std::size_t streams_to_read = 0;  // up to the last chosen one, for the decoder history
  std::uint64_t payload_bytes = 0;  // of those streams
  std::optional<file_identity> identity;  // of the container file
  bool repeated = false;  // the same container into the same folder came before
};

// The payload bytes of one stream that the progress has counted.
struct stream_progress {
  ordered_console& console;
  std::uint32_t channel_count;
  std::uint64_t counted = 0;

  void add(std::uint64_t payload_bytes) {
    counted += payload_bytes;
    console.advance(payload_bytes);
  }
  void add_frames(std::uint64_t frames) { add(payload_bytes_of_pcm(pcm_bytes_of_frames(frames, channel_count))); }
  // Padding, and what follows an end marker, count as done too.
  void add_rest(std::uint64_t payload_size) { add(payload_size > counted ? payload_size - counted : 0); }
};

// Everything the threads share. The files lock guards names and keep.
struct extract_run {
  const extract_settings& settings;
  std::vector<planned_container> containers;
  // Never written over: the containers, and the files this run wrote.
  std::vector<file_identity> keep;
  std::map<std::string, folder_names> names;  // by folder key
  exclusive_lock files_lock;
  std::optional<ordered_console> console;
  bool file_lines = false;  // a line on standard output for each file written
  std::atomic<std::uint64_t> streams_written{0};
  std::atomic<std::uint64_t> bytes_written{0};
  std::atomic<std::uint64_t> failures{0};
};

void report(extract_run& run, std::size_t container, const std::string& subject, const std::string& text) {
  run.console->print(container, stderr, message_line(subject, text));
}

void report_failure(extract_run& run, std::size_t container, const std::string& subject, const std::string& text) {
  report(run, container, subject, text);
  ++run.failures;
}

planned_container plan_container(const extract_settings& settings, const input_entry& entry,
                                 std::vector<bool>& items_used) {
  planned_container plan{entry, text_of(entry.path), {}, {}, entry.problem, {}, {}, {}, 0, 0, {}, false};
  if (!plan.problem.empty()) {
    return plan;
  }
  // Beside the container: a folder named after it in its own folder.
  plan.folder = settings.beside_containers ? entry.path.parent_path() / container_folder_of(entry.path)
                                           : stream_folder_of(settings.output_dir, entry);
  plan.folder_key = folder_key_of(plan.folder);
  int error_number = 0;
  const unique_reader reader = open_reader(entry.path, error_number);
  if (!reader) {
    plan.problem = open_problem_text(error_number);
    return plan;
  }
  plan.identity = identity_of(entry.path);
  const container_walk walk = walk_container(reader.get(), false);
  // A file named on the command line that gives nothing is a failure; one
  // met in a folder is only noted.
  if (walk.streams.empty() && walk.end != ZOR2WAV_ERROR_READ) {
    const std::string_view why = walk.end == ZOR2WAV_END_NO_MAGIC ? not_a_container_text : empty_container_text;
    (entry.named ? plan.problem : plan.note) = why;
  }
  for (const walked_stream& stream : walk.streams) {
    const std::string_view name = name_bytes_of(stream.info);
    const std::vector<std::size_t> items =
        items_choosing(settings.selection, stream.info.index, name, file_name_text(name));
    for (const std::size_t item : items) {
      items_used[item] = true;
    }
    plan.streams.push_back(stream.info);
    plan.chosen.push_back(settings.selection.items.empty() || !items.empty());
  }
  const auto last_chosen = std::ranges::find(plan.chosen.rbegin(), plan.chosen.rend(), true);
  plan.streams_to_read = static_cast<std::size_t>(plan.chosen.rend() - last_chosen);
  for (std::size_t i = 0; i < plan.streams_to_read; ++i) {
    plan.payload_bytes += plan.streams[i].payload_size;
  }
  if (walk.end == ZOR2WAV_ERROR_READ) {
    plan.problem = read_problem_text();
  }
  return plan;
}

// The file name for the stream, given while no other thread gives one.
fs::path claim_file_name(extract_run& run, std::size_t container, const zor2wav_stream_info& stream) {
  const planned_container& plan = run.containers[container];
  const std::string wanted = default_file_name(stream);
  fs::path path;
  std::string name;
  {
    const locked hold(run.files_lock);
    // Taken: a name an earlier stream got here, or a file this run wrote
    // that the file system finds under this name (another case). A link
    // there is not followed: it is replaced.
    name = give_file_name(run.names[plan.folder_key], stream, [&](std::string_view candidate) {
      const std::optional<file_identity> there = identity_at(plan.folder / path_of(candidate));
      return there && std::ranges::find(run.keep, *there) != run.keep.end();
    }).value_or(wanted);
    path = plan.folder / path_of(name);
  }
  if (name != wanted && !run.settings.quiet) {
    run.console->print(container, stderr,
                       message_line(stream_subject(plan.path, stream.index),
                                    "the file name " + wanted + " is taken by an earlier stream: written as " + name));
  }
  return path;
}

// Writes one chosen stream; the reader is at its start. A stream whose file
// fails is decoded to its end all the same, so that the streams after it
// get the history they would have had.
void extract_stream(extract_run& run, std::size_t container, zor2wav_reader* reader,
                    const zor2wav_stream_info& stream, stream_progress& done) {
  const planned_container& plan = run.containers[container];
  const std::string subject = stream_subject(plan.path, stream.index);
  const fs::path path =
      decodable_channel_count(stream.channel_count) ? claim_file_name(run, container, stream) : fs::path();
  const name_lock names{[&run] { run.files_lock.lock(); }, [&run] { run.files_lock.unlock(); }};
  const wav_file_target target{
      path,
      std::nullopt,  // the containers are in run.keep
      &run.keep,
      run.settings.no_clobber ? existing_file::keep : existing_file::replace,
      failed_stream_reading::to_the_end,
      {&stop_requested, [&done](std::size_t pcm_bytes) { done.add(payload_bytes_of_pcm(pcm_bytes)); }},
      &names};
  const stream_result result = write_stream_file(reader, stream, target);
  if (result.outcome == stream_outcome::stopped) {
    return;
  }
  if (result.outcome == stream_outcome::left_alone) {
    if (!run.settings.quiet) {
      report(run, container, text_of(path), "exists: left alone (--no-clobber)");
    }
    return;
  }
  if (const std::optional<stream_error> error =
          stream_error_of({result.outcome, text_of(path)}, stream, "")) {
    report_failure(run, container, subject, problem_text(*error));
  }
  if (!keeps_file(result.outcome)) {
    return;
  }
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  ++run.streams_written;
  run.bytes_written += error ? 0 : size;
  if (run.file_lines) {
    run.console->print(container, stdout, printable(text_of(path)) + "\n");
  }
}

void extract_container(extract_run& run, std::size_t container) {
  const planned_container& plan = run.containers[container];
  const auto finish = [&] { run.console->finish(container); };
  if (plan.repeated) {
    return finish();
  }
  if (!plan.note.empty() && !run.settings.quiet) {
    report(run, container, plan.path, plan.note);
  }
  if (plan.streams_to_read == 0) {
    if (!plan.problem.empty()) {
      report_failure(run, container, plan.path, plan.problem);
    }
    return finish();
  }
  int error_number = 0;
  const unique_reader reader = open_reader(plan.entry.path, error_number);
  std::error_code folder_error;
  if (!reader) {
    report_failure(run, container, plan.path, open_problem_text(error_number));
  } else if (fs::create_directories(plan.folder, folder_error); folder_error) {
    report_failure(run, container, text_of(plan.folder), "can't create folder (" + folder_error.message() + ")");
  } else {
    // A read error found by the first look comes after the streams read here.
    bool read_failed = !plan.problem.empty();
    zor2wav_stream_info stream{};
    for (std::size_t i = 0; i < plan.streams_to_read && !stop_requested(); ++i) {
      if (zor2wav_next_stream(reader.get(), &stream) <= 0) {
        read_failed = true;
        break;
      }
      stream_progress done{*run.console, stream.channel_count};
      if (plan.chosen[i]) {
        extract_stream(run, container, reader.get(), stream, done);
      } else if (!decode_to_stream_end(reader.get(), stream.channel_count, &stop_requested,
                                       [&done](std::uint64_t frames) { done.add_frames(frames); })) {
        read_failed = true;
        break;
      }
      done.add_rest(stream.payload_size);
    }
    if (read_failed && !stop_requested()) {
      report_failure(run, container, plan.path, read_problem_text());
    }
  }
  finish();
}

std::string plural(std::uint64_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

}  // namespace

int run_extract(const extract_settings& settings) {
  extract_run run{settings, {}, {}, {}, {}, {}, false, {}, {}, {}};
  std::vector<bool> items_used(settings.selection.items.size(), false);
  std::vector<std::pair<file_identity, std::string>> planned;  // container and folder
  std::uint64_t total = 0;
  for (const input_entry& entry : expand_inputs(settings.paths)) {
    planned_container plan = plan_container(settings, entry, items_used);
    if (plan.identity) {
      // The same file (whatever its path's spelling) into the same folder
      // is extracted once.
      const std::pair<file_identity, std::string> key{*plan.identity, plan.folder_key};
      plan.repeated = std::ranges::find(planned, key) != planned.end();
      planned.push_back(key);
      run.keep.push_back(*plan.identity);
    }
    total += plan.repeated ? 0 : plan.payload_bytes;
    run.containers.push_back(std::move(plan));
  }

  const bool bar = !settings.quiet && is_terminal(stderr);
  run.file_lines = !settings.quiet && (!is_terminal(stdout) || !bar);
  run.console.emplace(run.containers.size(), bar, total);
  bool unmatched = false;
  for (std::size_t i = 0; i < items_used.size(); ++i) {
    if (!items_used[i]) {
      write_text(stderr, message_line(settings.selection.items[i].as_typed, "no such stream in any container"));
      unmatched = true;
    }
  }

  // Containers whose files go to one folder are extracted one after the
  // other, in their order, so that their names come out as with one thread.
  std::vector<std::vector<std::size_t>> jobs;
  std::map<std::string, std::size_t> job_of_folder;
  for (std::size_t i = 0; i < run.containers.size(); ++i) {
    const auto [found, added] = job_of_folder.try_emplace(run.containers[i].folder_key, jobs.size());
    if (added || run.containers[i].folder_key.empty()) {
      found->second = jobs.size();
      jobs.emplace_back();
    }
    jobs[found->second].push_back(i);
  }
  std::atomic<std::size_t> next_job{0};
  // No more threads than jobs (run_on_threads works on the calling thread too).
  run_on_threads(static_cast<unsigned>(std::min<std::size_t>(settings.jobs, jobs.size())),
                 [&] {
                   for (std::size_t job = next_job++; job < jobs.size() && !stop_requested(); job = next_job++) {
                     for (const std::size_t container : jobs[job]) {
                       extract_container(run, container);
                     }
                   }
                 });
  if (stop_requested()) {
    run.console->close_bar("");
    return exit_failed;  // the caller ends the run as the request asks
  }
  if (bar) {
    std::array<char, 32> seconds{};
    std::snprintf(seconds.data(), seconds.size(), "%.1f s", run.console->seconds());
    std::string summary = plural(run.streams_written, "stream") + " of " +
                          plural(run.containers.size(), "container") + " written: " +
                          byte_count(run.bytes_written) + " in " + seconds.data();
    if (run.failures > 0) {
      summary += ", " + plural(run.failures, "failure");
    }
    run.console->close_bar(summary + "\n");
  }
  return run.failures > 0 || unmatched ? exit_failed : exit_ok;
}

}  // namespace zor2wav::tool
