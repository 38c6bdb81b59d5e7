// A container file as a reader's source: read through stdio with a buffer
// of its own, seeking only when a read is not where the last one ended.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "container/source.hpp"
#include "io/file_io.hpp"
#include "zor2wav.h"

namespace zor2wav {
namespace {

// Four times fewer reads than 4 KiB; larger buffers were measured to add
// more to the peak resident memory than they save. Given explicitly: a C
// library left to allocate it may ignore the size (glibc then reads 4 KiB
// at a time).
constexpr std::size_t input_buffer_bytes = std::size_t{1} << 14;
constexpr std::uint64_t unknown_position = UINT64_MAX;

struct file_source {
  std::FILE* file;
  // The file's position, so that sequential reads need no seek (a seek
  // drops the stream's buffer).
  std::uint64_t position;
  char buffer[input_buffer_bytes];  // outlives the file's close
};

std::int64_t read_file(void* user, std::uint64_t offset, void* buffer, std::size_t size) {
  file_source& source = *static_cast<file_source*>(user);
  if (source.position != offset) {
    if (!seek_to(source.file, offset)) {
      source.position = unknown_position;
      return -1;
    }
    source.position = offset;
  }
  const std::size_t got = std::fread(buffer, 1, size, source.file);
  source.position += got;
  if (got < size && std::ferror(source.file) != 0) {
    // A failing medium is not the end of the file: tell the reader, and
    // let a later read at another offset try again.
    std::clearerr(source.file);
    source.position = unknown_position;
    return -1;
  }
  return static_cast<std::int64_t>(got);
}

void close_file(void* user) {
  auto* source = static_cast<file_source*>(user);
  std::fclose(source->file);
  std::free(source);
}

// Closes what was opened so far, keeping the errno that says why.
zor2wav_reader* fail_with(int error, std::FILE* file, file_source* source) {
  if (source != nullptr) {
    close_file(source);
  } else if (file != nullptr) {
    std::fclose(file);
  }
  errno = error;
  return nullptr;
}

}  // namespace

zor2wav_reader* open_file_reader(std::FILE* file) {
  if (file == nullptr) {
    return nullptr;  // errno is fopen's
  }
  // POSIX systems open a directory for reading like a file; it is none.
  if (is_directory(file)) {
    return fail_with(EISDIR, file, nullptr);
  }
  auto* source = static_cast<file_source*>(std::malloc(sizeof(file_source)));
  if (source == nullptr) {
    return fail_with(ENOMEM, file, nullptr);
  }
  source->file = file;
  source->position = 0;
  std::setvbuf(file, source->buffer, _IOFBF, input_buffer_bytes);
  errno = 0;
  const std::optional<std::uint64_t> length = file_length(file);
  if (!length) {
    return fail_with(errno != 0 ? errno : EIO, nullptr, source);  // a pipe or a terminal
  }
  zor2wav_reader* reader = open_reader({&read_file, *length, source}, &close_file);
  return reader != nullptr ? reader : fail_with(ENOMEM, nullptr, source);
}

}  // namespace zor2wav

extern "C" zor2wav_reader* zor2wav_open_file(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return zor2wav::open_file_reader(zor2wav::open_for_reading(path));
}
