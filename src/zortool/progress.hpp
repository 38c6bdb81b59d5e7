// What extract shows while it runs: a line per file, or on a terminal a
// progress bar and a summary; messages in between. Lines about a container
// come out in the order of the containers, whichever thread does which.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "zortool/platform.hpp"

namespace zor2wav::tool {

// The bar's text for done of total bytes after seconds, at most width
// characters: "[#####.....]  48%  12.3 MB of 25.6 MB  41.0 MB/s  0:00:03 left". Pure.
std::string progress_bar_text(std::uint64_t done, std::uint64_t total, double seconds, std::size_t width);

class ordered_console {
 public:
  // containers: how many containers the run has; show_bar: draw the bar on
  // standard error for total bytes of payload.
  ordered_console(std::size_t containers, bool show_bar, std::uint64_t total);

  // Prints text (whole lines) on stream once every earlier container is
  // finished: at once for the first unfinished one.
  void print(std::size_t container, std::FILE* stream, std::string text);

  // The container's lines are all printed; the next one's may follow.
  void finish(std::size_t container);

  // bytes more of the payload are done.
  void advance(std::uint64_t bytes);

  // Removes the bar, and prints text (a summary) in its place.
  void close_bar(const std::string& text);

  double seconds() const;

 private:
  void write_now(std::FILE* stream, const std::string& text);
  void draw_bar();

  exclusive_lock lock_;
  std::vector<std::vector<std::pair<std::FILE*, std::string>>> pending_;
  std::vector<bool> finished_;
  std::size_t head_ = 0;
  bool show_bar_;
  std::uint64_t total_;
  std::atomic<std::uint64_t> done_{0};
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_;
  bool bar_shown_ = false;
};

}  // namespace zor2wav::tool
