// zortool list: each container's streams from their headers and frame
// counts, as a table or as one JSON document; nothing is decoded.
#include <algorithm>
#include <map>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "wav/wav_header.hpp"
#include "zortool/commands.hpp"
#include "zortool/container_walk.hpp"
#include "zortool/inputs.hpp"
#include "zortool/messages.hpp"
#include "zortool/stream_names.hpp"
#include "zortool/text.hpp"

namespace zor2wav::tool {
namespace {

namespace fs = std::filesystem;

// One stream of a walk, with the names extract would give it.
struct listed_stream {
  walked_stream walked;
  // What extract writes, by default: the file's name, and its path below
  // the output folder. Nothing for a stream the converter refuses.
  std::optional<std::string> file;
  // Set only when a file name was given and the frame count doesn't make the stream unreadable.
  std::optional<std::string> path;
};

// What a container came to: its streams, and why its walk ended, or the
// problem that kept it from being read.
struct listed_container {
  std::string path;
  std::vector<listed_stream> streams;
  // The walk's end code; it keeps 0 when the open failed, and run_list then prints no plain
  // listing.
  int end = 0;
  std::string problem;
};

// The containers' files are named as extract names them: the names of one
// folder are shared by every container whose files go there.
using names_by_folder = std::map<std::string, folder_names>;

listed_container list_container(const input_entry& entry, names_by_folder& names) {
  listed_container listed{text_of(entry.path), {}, 0, {}};
  int error_number = 0;
  const unique_reader reader = open_reader(entry.path, error_number);
  if (!reader) {
    listed.problem = open_problem_text(error_number);
    return listed;
  }
  container_walk walk = walk_container(reader.get(), true);
  const fs::path folder = stream_folder_of({}, entry);
  // Containers whose files share one folder key share its names, so a second container there gets
  // names distinct from the first, as extract gives them.
  folder_names& folder_taken = names[folder_key_of(folder)];
  for (walked_stream& stream : walk.streams) {
    // No check of files already on disk is passed, so only names given earlier in this listing
    // count as taken.
    listed_stream row{stream, give_file_name(folder_taken, stream.info), std::nullopt};
    if (row.file && outcome_of_frame_count(stream.info, stream.frames) != stream_outcome::cannot_read) {
      row.path = text_of(folder / path_of(*row.file));
    }
    listed.streams.push_back(std::move(row));
  }
  listed.end = walk.end;
  // The streams found before a read error are still listed.
  if (walk.end == ZOR2WAV_ERROR_READ) {
    listed.problem = read_problem_text();
  }
  return listed;
}

// The library counts no frames of a stream it cannot decode or read.
bool frames_known(const listed_stream& stream) { return stream.walked.frames >= 0; }

// Why the converter would refuse or cut the stream, or "".
std::string refusal_of(const listed_stream& stream) {
  const stream_outcome outcome = outcome_of_frame_count(stream.walked.info, stream.walked.frames);
  // The outcome is judged from the frame count alone, with no path.
  const std::optional<stream_error> error = stream_error_of({outcome, {}}, stream.walked.info, "");
  return error ? problem_text(*error) : std::string();
}

// ---- plain text

// Columns of text, each as wide as its widest cell (in characters).
std::size_t display_width(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each encoded character
  // counts once: "é" is two bytes and width 1.
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// left_aligned has one letter per column, 'l' for left and anything else for right; it must be as
// long as the longest row.
std::string table_of(const std::vector<std::vector<std::string>>& rows, std::string_view left_aligned) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length, so widths grow to the widest row.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], display_width(row[c]));
    }
  }
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // widths[c] is at least this cell's width, so the subtraction can't wrap.
      const std::string padding(widths[c] - display_width(row[c]), ' ');
      const bool left = left_aligned[c] == 'l';
      // Every cell, the first included, is preceded by two spaces, so each line is indented.
      line.append("  ").append(left ? row[c] + padding : padding + row[c]);
    }
    // Trims the padding of a trailing empty cell, such as a blank refusal.
    while (!line.empty() && line.back() == ' ') {
      line.pop_back();
    }
    table.append(line).append("\n");
  }
  return table;
}

std::string end_note(const listed_container& listed) {
  switch (listed.end) {
    case ZOR2WAV_END_NO_MAGIC:
      // Without streams the file was never a container; with some, the end text explains what
      // stopped the walk after them.
      return listed.streams.empty() ? "  " + std::string(not_a_container_text) + "\n"
                                    : "  " + std::string(zor2wav_end_text(listed.end)) + "\n";
    case ZOR2WAV_END_PAYLOAD_CUT:
      return "  " + std::string(zor2wav_end_text(listed.end)) + "\n";
    case ZOR2WAV_END_OF_CONTAINER:
      // A normal end needs a note only when no stream was found.
      return listed.streams.empty() ? "  " + std::string(empty_container_text) + "\n" : "";
    default:
      return "";
  }
}

std::string plain_listing(const listed_container& listed) {
  std::vector<std::vector<std::string>> rows{
      {"stream", "file", "channels", "rate", "frames", "duration", "bytes", ""}};
  for (const listed_stream& stream : listed.streams) {
    const zor2wav_stream_info& info = stream.walked.info;
    const bool known = frames_known(stream);
    // An unknown count (negative) casts to a huge value, but it is only used when known is true.
    const auto frames = static_cast<std::uint64_t>(stream.walked.frames);
    rows.push_back({std::to_string(info.index), stream.file.value_or("-"), std::to_string(info.channel_count),
                    std::to_string(info.sample_rate), known ? std::to_string(frames) : "-",
                    known ? clock_duration(frames, info.sample_rate) : "-",
                    std::to_string(info.payload_size), refusal_of(stream)});
  }
  std::string text = printable(listed.path) + "\n";
  if (!listed.streams.empty()) {
    // The stream number and numbers are right-aligned; the file name and the refusal are
    // left-aligned.
    text += table_of(rows, "rlrrrrrl");
  }
  // Without streams only the path and the end note are printed.
  return text + end_note(listed);
}

// ---- JSON

std::string end_name(int end) {
  switch (end) {
    case ZOR2WAV_END_OF_CONTAINER:
      return "end_of_container";
    case ZOR2WAV_END_NO_MAGIC:
      return "no_magic";
    case ZOR2WAV_END_PAYLOAD_CUT:
      return "payload_cut";
    default:
      // Any other code, including the 0 of an unopened container, is "error".
      return "error";
  }
}

std::string optional_json_string(const std::optional<std::string>& text) {
  // A stream with no file or path gets JSON null.
  return text ? json_string(utf8_with_replacements(*text)) : "null";
}

std::string json_stream(const listed_stream& stream) {
  const zor2wav_stream_info& info = stream.walked.info;
  const std::string refusal = refusal_of(stream);
  const std::string_view name = name_bytes_of(info);
  const bool known = frames_known(stream);
  const auto frames = static_cast<std::uint64_t>(stream.walked.frames);
  // Null when frames are unknown or the rate is 0, which avoids a division by zero; 96000 frames
  // at 48000 Hz gives 2.
  const std::string duration =
      known && info.sample_rate > 0
          ? shortest_decimal(static_cast<double>(frames) / static_cast<double>(info.sample_rate))
          : "null";
  return "{\"index\": " + std::to_string(info.index) +
         ", \"name\": " + json_string(utf8_with_replacements(name)) +
         ", \"name_hex\": " + json_string(hex_of(name)) +
         ", \"file\": " + optional_json_string(stream.file) +
         ", \"path\": " + optional_json_string(stream.path) +
         ", \"channels\": " + std::to_string(info.channel_count) +
         ", \"sample_rate\": " + std::to_string(info.sample_rate) +
         ", \"frames\": " + (known ? std::to_string(frames) : "null") +
         ", \"duration\": " + duration +
         ", \"payload_size\": " + std::to_string(info.payload_size) +
         ", \"decodable\": " + (decodable_channel_count(info.channel_count) ? "true" : "false") +
         (refusal.empty() ? "" : ", \"error\": " + json_string(refusal)) + "}";
}

std::string json_container(const listed_container& listed) {
  std::string json = "  {\"path\": " + json_string(utf8_with_replacements(listed.path)) +
                     ", \"end\": " + json_string(end_name(listed.end));
  if (!listed.problem.empty()) {
    // The container's open or read problem, also printed on stderr.
    json += ", \"error\": " + json_string(utf8_with_replacements(listed.problem));
  }
  json += ", \"streams\": [";
  for (std::size_t i = 0; i < listed.streams.size(); ++i) {
    json.append(i == 0 ? "\n    " : ",\n    ").append(json_stream(listed.streams[i]));
  }
  // An empty container closes on one line: "streams": []}.
  return json + (listed.streams.empty() ? "]}" : "\n  ]}");
}

}  // namespace

int run_list(const std::vector<fs::path>& paths, bool json) {
  bool failed = false;
  bool first = true;
  if (json) {
    // JSON is written container by container; the document is closed at the end whatever failed.
    write_text(stdout, "{\"containers\": [");
  }
  names_by_folder names;
  std::vector<file_identity> listed_files;
  for (const input_entry& entry : expand_inputs(paths)) {
    // Folder problems go to stderr only and never appear in the JSON.
    if (!entry.problem.empty()) {
      write_text(stderr, message_line(text_of(entry.path), entry.problem));
      failed = true;
      continue;
    }
    // One container is listed once, however its path is spelled.
    if (const std::optional<file_identity> identity = identity_of(entry.path)) {
      if (std::ranges::find(listed_files, *identity) != listed_files.end()) {
        continue;
      }
      listed_files.push_back(*identity);
    }
    const listed_container listed = list_container(entry, names);
    // Any open or read problem makes the exit code a failure.
    if (!listed.problem.empty()) {
      write_text(stderr, message_line(listed.path, listed.problem));
      failed = true;
    }
    if (json) {
      // An unopened container still appears in JSON, with end "error", its error and no streams.
      write_text(stdout, std::string(first ? "\n" : ",\n").append(json_container(listed)));
      first = false;
    } else if (listed.end != 0) {  // opened: a blank line between listings
      write_text(stdout, std::string(first ? "" : "\n").append(plain_listing(listed)));
      first = false;
    }
  }
  if (json) {
    // With no containers the output is {"containers": []}.
    write_text(stdout, first ? "]}\n" : "\n]}\n");
  }
  return failed ? exit_failed : exit_ok;
}

}  // namespace zor2wav::tool
