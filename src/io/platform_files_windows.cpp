// Only the file functions are needed; no min/max macros.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "io/file_name.hpp"
#include "io/platform_files.hpp"
#include "io/windows_names.hpp"

namespace zor2wav {
namespace {

struct handle_closer {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using unique_handle = std::unique_ptr<void, handle_closer>;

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
  const std::uint64_t index =
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return file_identity{information.dwVolumeSerialNumber, index};
}

// No access asked for: only the attributes are read. Backup semantics lets
// a folder be opened too.
constexpr DWORD identity_share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD identity_flags = FILE_FLAG_BACKUP_SEMANTICS;

// Opened without truncation: the file is emptied only once it is known to
// be a file on a disk, and not `keep`.
constexpr DWORD create_share = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::optional<created_file> regular_file_from(unique_handle handle,
                                              std::span<const file_identity> keep) {
  if (!handle || GetFileType(handle.get()) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  const std::optional<file_identity> identity = identity_from(handle.get());
  if (!identity || std::ranges::find(keep, *identity) != keep.end()) {
    return std::nullopt;
  }
  if (SetEndOfFile(handle.get()) == 0) {
    return std::nullopt;
  }
  const int descriptor =
      _open_osfhandle(reinterpret_cast<std::intptr_t>(handle.get()), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    return std::nullopt;
  }
  handle.release();  // the descriptor owns it now
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) {
    _close(descriptor);
    return std::nullopt;
  }
  return created_file{unique_file(file), *identity};
}

}  // namespace

std::optional<file_identity> identity_of(const char* path) {
  const unique_handle handle = handle_or_null(
      CreateFileA(path, 0, identity_share, nullptr, OPEN_EXISTING, identity_flags, nullptr));
  return handle ? identity_from(handle.get()) : std::nullopt;
}

std::optional<file_identity> identity_of(const std::filesystem::path& path) {
  const unique_handle handle = handle_or_null(
      CreateFileW(path.c_str(), 0, identity_share, nullptr, OPEN_EXISTING, identity_flags, nullptr));
  return handle ? identity_from(handle.get()) : std::nullopt;
}

std::optional<created_file> create_regular_file(const char* path,
                                                std::span<const file_identity> keep) {
  if (is_device_or_stream_name_on_windows(file_name_part(path))) {
    return std::nullopt;
  }
  return regular_file_from(handle_or_null(CreateFileA(path, GENERIC_WRITE, create_share, nullptr,
                                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)),
                           keep);
}

std::optional<created_file> create_regular_file(const std::filesystem::path& path,
                                                std::span<const file_identity> keep) {
  // Device names are ASCII, so the UTF-8 spelling shows them as well.
  const std::u8string name = path.filename().u8string();
  if (is_device_or_stream_name_on_windows(
          std::string_view(reinterpret_cast<const char*>(name.data()), name.size()))) {
    return std::nullopt;
  }
  return regular_file_from(handle_or_null(CreateFileW(path.c_str(), GENERIC_WRITE, create_share,
                                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                      nullptr)),
                           keep);
}

}  // namespace zor2wav
