#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "container/source.hpp"

namespace zor2wav {

std::FILE* open_for_reading(const char* path) {
  // O_NONBLOCK: a FIFO is opened at once instead of waiting for a writer,
  // and refused below, as anything that cannot be read at an offset is.
  const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    return nullptr;
  }
  struct stat status {};
  int error = 0;
  if (fstat(descriptor, &status) != 0) {
    error = errno;
  } else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    error = ESPIPE;
  } else if (const int flags = fcntl(descriptor, F_GETFL); flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  std::FILE* file = error == 0 ? fdopen(descriptor, "rb") : nullptr;
  if (file == nullptr) {
    error = error != 0 ? error : errno;
    close(descriptor);
    errno = error;
  }
  return file;
}

}  // namespace zor2wav
