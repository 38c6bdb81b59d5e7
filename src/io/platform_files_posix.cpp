#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "io/platform_files.hpp"

namespace zor2wav {
namespace {

file_identity identity_from(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Renames from to to only while nothing is at to, atomically: false with
// errno EEXIST when something is.
bool rename_without_replacing(const char* from, const char* to) {
#if defined(__linux__) && defined(SYS_renameat2)
  // Called directly: the C library's wrapper needs a newer glibc than the
  // oldest the library supports. RENAME_NOREPLACE is 1.
  constexpr unsigned rename_noreplace = 1;
  if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, rename_noreplace) == 0) {
    return true;
  }
  if (errno != ENOSYS && errno != EINVAL) {
    return false;  // EEXIST among them
  }
#endif
  // A second name that only succeeds where there is none, then the first
  // one goes.
  if (link(from, to) == 0) {
    unlink(from);
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  // A file system without hard links (FAT): a look, then the rename.
  struct stat status {};
  if (lstat(to, &status) == 0) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from, to) == 0;
}

}  // namespace

std::optional<file_identity> identity_of(const char* path) {
  struct stat status {};
  if (stat(path, &status) != 0) {
    return std::nullopt;
  }
  return identity_from(status);
}

std::optional<file_identity> identity_of(const std::filesystem::path& path) {
  return identity_of(path.c_str());
}

std::optional<file_identity> identity_at(const std::filesystem::path& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return identity_from(status);
}

std::filesystem::path path_from_code_page(const char* path) { return path; }

bool may_write_file_at(const std::filesystem::path& path, std::span<const file_identity> keep) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    // Nothing there, or a folder that cannot be searched: the exclusive
    // create decides. (errno is not asked: some C libraries' stat wrappers,
    // as the old glibc's that the wheels target, do not set it.)
    return true;
  }
  if (S_ISLNK(status.st_mode)) {
    return true;
  }
  return S_ISREG(status.st_mode) && std::ranges::find(keep, identity_from(status)) == keep.end();
}

std::optional<pending_file> begin_file(const std::filesystem::path& final_path) {
  for (unsigned attempt = 0; attempt < temporary_name_attempts; ++attempt) {
    std::filesystem::path temporary = temporary_path_for(final_path, attempt);
    // O_EXCL: a name that exists in any form, a link included, is never
    // opened.
    const int descriptor =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return std::nullopt;
    }
    struct stat status {};
    std::FILE* file = fstat(descriptor, &status) == 0 ? fdopen(descriptor, "wb") : nullptr;
    if (file == nullptr) {
      close(descriptor);
      unlink(temporary.c_str());
      return std::nullopt;
    }
    return pending_file(unique_file(file), identity_from(status), std::move(temporary), final_path);
  }
  return std::nullopt;
}

bool finish_file(pending_file& file) {
  std::FILE* stream = file.file().release();
  if (stream == nullptr) {
    return false;
  }
  const bool written = std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
  return std::fclose(stream) == 0 && written;
}

commit_result commit_file(pending_file& file, existing_file existing) {
  if (file.file() && !finish_file(file)) {
    return commit_result::failed;
  }
  const char* from = file.temporary_path().c_str();
  const char* to = file.final_path().c_str();
  if (existing == existing_file::replace ? std::rename(from, to) != 0 : !rename_without_replacing(from, to)) {
    return errno == EEXIST && existing == existing_file::keep ? commit_result::exists : commit_result::failed;
  }
  file.forget();
  return commit_result::committed;
}

}  // namespace zor2wav
