/*
 * Draws extract's progress bar and keeps each container's lines in container order.
 * ordered_console writes the lines of the container at head_ at once and queues the others in
 * pending_. finish moves head_ past every finished container and flushes each new head's queue.
 * All of this runs under lock_, and each write first erases a drawn bar so that no line lands
 * inside it. advance adds bytes atomically and redraws at most every 100 ms.
 */
#include "zortool/progress.hpp"

#include <algorithm>

#include "zortool/messages.hpp"
#include "zortool/text.hpp"

namespace zor2wav::tool {
namespace {

constexpr std::size_t bar_width = 79;  // fits an 80-column terminal
constexpr auto redraw_interval = std::chrono::milliseconds(100);

}  // namespace

std::string progress_bar_text(std::uint64_t done, std::uint64_t total, double seconds, std::size_t width) {
  // A total of 0 shows as complete, with no division by zero; done beyond total is capped at 1.
  const double fraction = total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  // The percentage is truncated: a fraction of 0.999 shows 99%.
  std::string tail = std::string(2, ' ').append(std::to_string(static_cast<int>(fraction * 100)));
  tail.append("%  ").append(byte_count(done)).append(" of ").append(byte_count(total));
  if (rate > 0) {
    // Seconds left are the remaining bytes divided by the rate, rounded below: 10 MB left at 4
    // MB/s is 2.5 s, shown as 0:00:03.
    const double left = static_cast<double>(total > done ? total - done : 0) / rate;
    tail.append("  ").append(byte_count(static_cast<std::uint64_t>(rate))).append("/s  ");
    tail.append(clock_time(static_cast<std::uint64_t>(left + 0.5))).append(" left");
  }
  // The room inside the brackets is width minus the tail and the 2 brackets, or 0 when the tail is
  // too long. With width 79 and a tail of 50, room is 27, and at 48% 12 cells are filled.
  const std::size_t room = width > tail.size() + 2 ? width - tail.size() - 2 : 0;
  const auto filled = static_cast<std::size_t>(fraction * static_cast<double>(room));
  std::string bar = std::string(1, '[').append(filled, '#').append(room - filled, '.').append("]");
  // The cut to width trims a tail that is too long.
  return bar.append(tail).substr(0, width);
}

ordered_console::ordered_console(std::size_t containers, bool show_bar, std::uint64_t total)
    : pending_(containers),
      finished_(containers, false),
      show_bar_(show_bar),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      drawn_(start_) {}

double ordered_console::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ordered_console::write_now(std::FILE* stream, const std::string& text) {
  // Blanks the bar with CR, 79 spaces and CR, so the text starts at column 0 on a clear line.
  if (bar_shown_) {
    write_text(stderr, std::string(1, '\r').append(bar_width, ' ').append("\r"));
    bar_shown_ = false;
  }
  write_text(stream, text);
}

void ordered_console::draw_bar() {
  write_text(stderr, std::string(1, '\r').append(progress_bar_text(done_, total_, seconds(), bar_width)));
  bar_shown_ = true;
  drawn_ = std::chrono::steady_clock::now();
}

void ordered_console::print(std::size_t container, std::FILE* stream, std::string text) {
  const locked hold(lock_);
  // Only the container at head_ prints at once; later ones wait in pending_.
  if (container == head_) {
    write_now(stream, text);
    if (show_bar_) {
      draw_bar();
    }
  } else {
    pending_[container].emplace_back(stream, std::move(text));
  }
}

void ordered_console::finish(std::size_t container) {
  const locked hold(lock_);
  finished_[container] = true;
  // Finishing 2 before 1 leaves head_ at 1. When 1 finishes, head_ moves to 2, flushes its queue,
  // and moves on to 3.
  while (head_ < finished_.size() && finished_[head_]) {
    ++head_;
    // head_ reaches the container count after the last container, which has no queue.
    if (head_ < pending_.size()) {
      for (const auto& [stream, text] : pending_[head_]) {
        write_now(stream, text);
      }
      pending_[head_].clear();
    }
  }
  if (show_bar_) {
    draw_bar();
  }
}

void ordered_console::advance(std::uint64_t bytes) {
  // done_ is atomic, so runs without a bar add bytes without taking the lock.
  done_ += bytes;
  if (!show_bar_) {
    return;
  }
  const locked hold(lock_);
  // Redraws only after 100 ms since the last draw, to limit writes to the terminal.
  if (std::chrono::steady_clock::now() - drawn_ >= redraw_interval) {
    draw_bar();
  }
}

void ordered_console::close_bar(const std::string& text) {
  const locked hold(lock_);
  write_now(stderr, text);
}

}  // namespace zor2wav::tool
