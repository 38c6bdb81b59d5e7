#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "io/platform_files.hpp"

namespace zor2wav {
namespace {

file_identity identity_from(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

std::optional<file_identity> identity_of(const char* path) {
  struct stat status {};
  if (stat(path, &status) != 0) {
    return std::nullopt;
  }
  return identity_from(status);
}

std::optional<created_file> create_regular_file(const char* path,
                                                std::span<const file_identity> keep) {
  // A FIFO or a device already there is not opened at all: its reader or
  // driver would notice.
  struct stat status {};
  if (stat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  // Should one take the name after that look, O_NONBLOCK keeps a FIFO from
  // blocking the open and the checks below keep it unwritten. Truncation
  // waits until the descriptor is known to be a regular file and not `keep`.
  const int descriptor = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    return std::nullopt;
  }
  const int flags = fcntl(descriptor, F_GETFL);
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
      std::ranges::find(keep, identity_from(status)) != keep.end() || flags < 0 ||
      fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0 || ftruncate(descriptor, 0) != 0) {
    close(descriptor);
    return std::nullopt;
  }
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    close(descriptor);
    return std::nullopt;
  }
  return created_file{unique_file(file), identity_from(status)};
}

std::optional<file_identity> identity_of(const std::filesystem::path& path) {
  return identity_of(path.c_str());
}

std::optional<created_file> create_regular_file(const std::filesystem::path& path,
                                                std::span<const file_identity> keep) {
  return create_regular_file(path.c_str(), keep);
}

}  // namespace zor2wav
