/*
 * Builds zortool's diagnostic text. message_line frames a subject and words as one line, and the
 * other functions make those words, turning a converter stream_error, or the errno of a failed
 * open, into "words (detail)".
 */
#include "zortool/messages.hpp"

#include <cerrno>
#include <system_error>

#include "zortool/text.hpp"

namespace zor2wav::tool {

std::string message_line(std::string_view subject, std::string_view text) {
  std::string line = std::string(program_name).append(": ");
  // An empty subject gives "zortool: text", with no empty field between two colons.
  if (!subject.empty()) {
    line.append(printable(subject)).append(": ");
  }
  return line.append(printable(text)).append("\n");
}

std::string stream_subject(std::string_view container, std::uint64_t index) {
  return std::string(container).append(": stream ").append(std::to_string(index));
}

std::string problem_text(const stream_error& error) {
  std::string text(error_text(error.kind));
  if (!error.detail.empty()) {
    text.append(" (").append(error.detail).append(")");
  }
  return text;
}

std::string open_problem_text(int error_number) {
  // A pipe or a FIFO, refused at once by the library.
  const std::string detail = error_number == ESPIPE ? "a pipe or FIFO cannot be read at any offset: save it to a file first"
                                                    : std::generic_category().message(error_number);
  return problem_text({error_kind::cannot_open, detail});
}

std::string read_problem_text() { return problem_text({error_kind::cannot_read, ""}); }

}  // namespace zor2wav::tool
