// One stream of a container to one 16-bit PCM WAV file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/platform_files.hpp"
#include "wav/output_name.hpp"
#include "wav/stream_outcome.hpp"
#include "wav/wav_header.hpp"
#include "zor2wav.h"

namespace zor2wav {

// What the writer asks its caller, and tells it, while a stream is written.
struct wav_progress {
  bool (*stop_requested)() = nullptr;  // asked between pieces: true ends the stream as stopped
  // Each piece of the staging buffer: a full one before its write, the last
  // one after it.
  std::function<void(std::size_t pcm_bytes)> piece_written;
};

// What is read of a stream whose file fails (it cannot be created or
// written, or is left alone): the decoder history that the streams after it
// start from depends on it.
enum class failed_stream_reading {
  // The converter's way: nothing more of the stream is read. A stream
  // refused because another stream of the run wrote its file is still
  // decoded, as it was when it replaced that file.
  stop,
  // Decoded to its end and dropped, so that the streams after it decode as
  // if its file had been written.
  to_the_end,
};

// Held while a file's name is checked and given, where several threads
// write into folders that may be one: the caller's lock.
struct name_lock {
  std::function<void()> lock;
  std::function<void()> unlock;
};

// Where one stream's WAV file goes and what may not be replaced there.
struct wav_file_target {
  // The file, or nothing when no path can be made for it (too long): it
  // fails as a file that cannot be created.
  std::optional<std::filesystem::path> path;
  // Never replaced: the container being read, and the files this run wrote
  // (`written`, to which a new file is added), so that no stream replaces
  // another's file.
  std::optional<file_identity> container;
  std::vector<file_identity>* written = nullptr;
  existing_file existing = existing_file::replace;  // keep: a file already there is left alone
  failed_stream_reading after_failure = failed_stream_reading::stop;
  wav_progress progress{};  // a stop removes the file
  const name_lock* names = nullptr;  // guards `written` and the name, when threads share them
};

// The converter's destination for one stream: its prefix and output name.
struct wav_destination {
  std::string_view dest_prefix;
  std::string_view output_name;
  std::optional<file_identity> container;
  std::vector<file_identity>* written = nullptr;
  wav_progress progress{};
};

// Decodes what is left of the reader's current stream and drops the
// samples, so that the decoder history is where the stream's end leaves it
// for the streams after it. after_piece, when given, hears the sample
// frames of each piece; stop, when given and true, ends it early. Returns
// false on a read error.
bool decode_to_stream_end(zor2wav_reader* reader, std::uint32_t channel_count,
                          bool (*stop)() = nullptr,
                          const std::function<void(std::uint64_t frames)>& after_piece = {});

// Writes the WAV file of the reader's current stream, decoding it: into a
// temporary file beside target.path, which takes that name only when it is
// complete. Every client writes its files through this. Prints nothing: the
// caller reports the result. max_file_bytes exists for tests of the size
// limit. output_path in the result is empty: the caller shows its own path.
stream_result write_stream_file(zor2wav_reader* reader, const zor2wav_stream_info& stream,
                                const wav_file_target& target,
                                std::uint64_t max_file_bytes = max_wav_file_bytes);

// write_stream_file as the converter names and writes the file: the
// destination prefix and the part of the output name after its last
// separator, at most 511 characters, in the system's 8-bit code page; what
// fails stops the stream's reading.
stream_result convert_stream(zor2wav_reader* reader, const zor2wav_stream_info& stream,
                             const wav_destination& destination,
                             std::uint64_t max_file_bytes = max_wav_file_bytes);

// The same for an output that cannot seek, such as a pipe: the header says
// data_bytes (from the frame count, within max_wav_data_bytes) before the PCM
// follows; out stays open.
stream_outcome write_wav_stream(zor2wav_reader* reader, const zor2wav_stream_info& stream,
                                std::FILE* out, std::uint32_t data_bytes,
                                const wav_progress& progress);

}  // namespace zor2wav
