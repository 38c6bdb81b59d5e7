/*
 * Construction, move and destruction of pending_file, and the temporary names it is created under.
 * The move leaves the source's temporary path empty, so only one owner's destructor ever removes
 * the file; a destructor that still holds a temporary path closes the file and deletes it, which
 * is how a file never committed is dropped.
 */
#include <system_error>
#include <utility>

#include "io/platform_files.hpp"

namespace zor2wav {

pending_file::pending_file(unique_file file, file_identity identity, std::filesystem::path temporary,
                           std::filesystem::path final_path)
    : file_(std::move(file)),
      identity_(identity),
      temporary_(std::move(temporary)),
      final_path_(std::move(final_path)) {}

pending_file::pending_file(pending_file&& other) noexcept
    : file_(std::move(other.file_)),
      identity_(other.identity_),
      temporary_(std::exchange(other.temporary_, {})),
      final_path_(std::move(other.final_path_)) {}

pending_file::~pending_file() {
  file_.reset();  // closed before it is removed, which Windows requires
  if (!temporary_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

std::filesystem::path temporary_path_for(const std::filesystem::path& final_path, unsigned attempt) {
  std::filesystem::path temporary = final_path;
  // A final path of "out.wav" at attempt 3 gives "out.wav.zor2wav-partial-3".
  temporary += ".zor2wav-partial-" + std::to_string(attempt);
  return temporary;
}

}  // namespace zor2wav
