// How the bindings' C functions hand texts out: into the caller's buffer.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace zor2wav {

// Copies text into out[0..size), cut to fit and NUL-terminated, and returns
// the length of the whole text.
inline std::size_t copy_out(std::string_view text, char* out, std::size_t size) {
  if (out != nullptr && size > 0) {
    const std::size_t count = text.size() < size ? text.size() : size - 1;
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
  }
  return text.size();
}

// copy_out of make_text(); an empty text when memory runs out where
// exceptions are on (none may cross into C), as where they are off the
// module stops.
template <typename MakeText>
std::size_t text_out(const MakeText& make_text, char* out, std::size_t size) {
#if defined(__cpp_exceptions)
  try {
    return copy_out(make_text(), out, size);
  } catch (...) {
    return copy_out("", out, size);
  }
#else
  return copy_out(make_text(), out, size);
#endif
}

}  // namespace zor2wav
