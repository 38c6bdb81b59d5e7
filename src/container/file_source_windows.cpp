// Only the file attribute functions are needed; no min/max macros.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "container/source.hpp"
#include "zor2wav.h"

namespace zor2wav {
namespace {

// The C runtime refuses to open a directory with EACCES; say what it is.
template <typename attributes_of, typename character>
std::FILE* fail_as_directory(std::FILE* file, attributes_of get_attributes, const character* path) {
  if (file == nullptr && errno == EACCES) {
    const DWORD attributes = get_attributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      errno = EISDIR;
    }
  }
  return file;
}

}  // namespace

std::FILE* open_for_reading(const char* path) {
  return fail_as_directory(std::fopen(path, "rb"), &GetFileAttributesA, path);
}

}  // namespace zor2wav

extern "C" zor2wav_reader* zor2wav_open_file_w(const wchar_t* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return zor2wav::open_file_reader(
      zor2wav::fail_as_directory(_wfopen(path, L"rb"), &GetFileAttributesW, path));
}
