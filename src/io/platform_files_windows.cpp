// Only the file functions are needed; no min/max macros.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "io/platform_files.hpp"
#include "io/windows_names.hpp"

namespace zor2wav {
namespace {

struct handle_closer {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using unique_handle = std::unique_ptr<void, handle_closer>;

// CreateFile fails with INVALID_HANDLE_VALUE rather than null; mapping it to null makes an empty
// unique_handle mean failure, and CloseHandle is never called on it.
unique_handle handle_or_null(HANDLE handle) {
  return unique_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// The volume and the file index name one file whatever the path's spelling
// (case, '/' or '\', a short name, a link).
std::optional<file_identity> identity_from(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(handle, &information) == 0) {
    return std::nullopt;
  }
  // The 64-bit file index arrives as two 32-bit halves.
  const std::uint64_t index =
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return file_identity{information.dwVolumeSerialNumber, index};
}

// No access asked for: only the attributes are read. Backup semantics lets
// a folder be opened too.
constexpr DWORD identity_share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD identity_flags = FILE_FLAG_BACKUP_SEMANTICS;

// Only the last component of the path is checked.
bool is_device_or_stream_file_name(const std::filesystem::path& path) {
  // Device names are ASCII, so the UTF-8 spelling shows them as well.
  const std::u8string name = path.filename().u8string();
  return is_device_or_stream_name_on_windows(
      std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

}  // namespace

std::optional<file_identity> identity_of(const char* path) {
  // CreateFileA reads the path in the ANSI code page, as fopen does with a char path.
  const unique_handle handle = handle_or_null(
      CreateFileA(path, 0, identity_share, nullptr, OPEN_EXISTING, identity_flags, nullptr));
  return handle ? identity_from(handle.get()) : std::nullopt;
}

std::optional<file_identity> identity_of(const std::filesystem::path& path) {
  const unique_handle handle = handle_or_null(
      CreateFileW(path.c_str(), 0, identity_share, nullptr, OPEN_EXISTING, identity_flags, nullptr));
  return handle ? identity_from(handle.get()) : std::nullopt;
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its target, which is where identity_at
// differs from identity_of.
std::optional<file_identity> identity_at(const std::filesystem::path& path) {
  const unique_handle handle =
      handle_or_null(CreateFileW(path.c_str(), 0, identity_share, nullptr, OPEN_EXISTING,
                                 identity_flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return handle ? identity_from(handle.get()) : std::nullopt;
}

std::filesystem::path path_from_code_page(const char* path) {
  // Two passes: the first call returns the count of wide characters, the second fills a string of
  // that length. With an explicit byte count no terminator is counted or written, and an empty
  // path gives an empty result.
  const int byte_count = static_cast<int>(std::strlen(path));
  const int wide_count = MultiByteToWideChar(CP_ACP, 0, path, byte_count, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_count), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path, byte_count, wide.data(), wide_count);
  return wide;
}

bool may_write_file_at(const std::filesystem::path& path, std::span<const file_identity> keep) {
  // A device or stream name is refused before its attributes are asked for.
  if (is_device_or_stream_file_name(path)) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return true;  // nothing there, or nothing to be seen: the exclusive create decides
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return true;  // a link: replaced, never followed
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // A regular file whose identity cannot be read is refused, as is one in keep.
  const std::optional<file_identity> identity = identity_at(path);
  return identity && std::ranges::find(keep, *identity) == keep.end();
}

std::optional<pending_file> begin_file(const std::filesystem::path& final_path) {
  for (unsigned attempt = 0; attempt < temporary_name_attempts; ++attempt) {
    std::filesystem::path temporary = temporary_path_for(final_path, attempt);
    // CREATE_NEW: a name that exists in any form, a link included, is
    // never opened.
    unique_handle handle = handle_or_null(CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        continue;
      }
      return std::nullopt;
    }
    // The identity is read from the handle just created, so it names this file whatever else comes
    // to use the name.
    const std::optional<file_identity> identity = identity_from(handle.get());
    const int descriptor =
        identity ? _open_osfhandle(reinterpret_cast<std::intptr_t>(handle.get()), _O_WRONLY | _O_BINARY) : -1;
    if (descriptor < 0) {
      // The handle is still owned here; it is closed before the delete.
      handle.reset();
      DeleteFileW(temporary.c_str());
      return std::nullopt;
    }
    handle.release();  // the descriptor owns it now
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
      // Closing the descriptor also closes the handle it took over.
      _close(descriptor);
      DeleteFileW(temporary.c_str());
      return std::nullopt;
    }
    return pending_file(unique_file(file), *identity, std::move(temporary), final_path);
  }
  return std::nullopt;
}

bool finish_file(pending_file& file) {
  std::FILE* stream = file.file().release();
  if (stream == nullptr) {
    return false;
  }
  // The underlying handle, for FlushFileBuffers.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  // fflush hands stdio's buffer to the system and FlushFileBuffers writes it to the disk; fclose
  // runs even when these fail, so the stream is always closed and the result is false.
  const bool written = std::fflush(stream) == 0 && FlushFileBuffers(handle) != 0;
  return std::fclose(stream) == 0 && written;
}

commit_result commit_file(pending_file& file, existing_file existing) {
  // A file already finished has an empty file(), so it is not finished twice.
  if (file.file() && !finish_file(file)) {
    return commit_result::failed;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails when something is at the final name, which
  // keep reports as exists; MOVEFILE_WRITE_THROUGH makes the call return only once the move has
  // been flushed to the disk.
  const DWORD flags = existing == existing_file::replace ? MOVEFILE_REPLACE_EXISTING : 0;
  if (MoveFileExW(file.temporary_path().c_str(), file.final_path().c_str(), flags | MOVEFILE_WRITE_THROUGH) == 0) {
    const DWORD error = GetLastError();
    const bool exists = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    return exists && existing == existing_file::keep ? commit_result::exists : commit_result::failed;
  }
  // Clearing the temporary path keeps the destructor from deleting the file under its new name.
  file.forget();
  return commit_result::committed;
}

}  // namespace zor2wav
