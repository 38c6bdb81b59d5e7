/*
 * Parses the -s list into selection_items and matches streams against them. Each comma-separated
 * item becomes an index, an inclusive range, or, when it is neither, a name. items_choosing
 * returns the position of every item that matches a stream, so several items can choose the same
 * stream.
 */
#include "zortool/selection.hpp"

#include <limits>

namespace zor2wav::tool {

std::optional<std::uint64_t> parse_index(std::string_view text) {
  // More than 20 digits cannot fit in 64 bits; the per-digit check below rejects 20-digit values
  // above the maximum.
  if (text.empty() || text.size() > 20) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks that value * 10 + digit stays within the maximum before computing it.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

std::optional<stream_selection> parse_selection(std::string_view text, std::string& error) {
  stream_selection selection;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Leading, trailing or doubled commas, or empty text, leave an empty item.
    if (item.empty()) {
      error = "an empty item in the stream list '" + std::string(text) + "'";
      return std::nullopt;
    }
    const std::size_t dash = item.find('-');
    // "5" is an index and "3-7" a range. "BGM-1", "3-" and "-5" each have one side that fails to
    // parse, so they become names.
    const std::optional<std::uint64_t> index = parse_index(item);
    const std::optional<std::uint64_t> first = dash == std::string_view::npos ? std::nullopt : parse_index(item.substr(0, dash));
    const std::optional<std::uint64_t> last = dash == std::string_view::npos ? std::nullopt : parse_index(item.substr(dash + 1));
    if (index) {
      selection.items.push_back({std::string(item), false, *index, *index});
    } else if (first && last) {
      if (*first > *last) {
        error = "the range '" + std::string(item) + "' runs backwards";
        return std::nullopt;
      }
      selection.items.push_back({std::string(item), false, *first, *last});
    } else {
      // A name's first and last are unused.
      selection.items.push_back({std::string(item), true, 0, 0});
    }
    if (comma == std::string_view::npos) {
      return selection;
    }
    start = comma + 1;
  }
}

bool item_chooses(const selection_item& item, std::uint64_t index, std::string_view name_bytes,
                  std::string_view name_text) {
  // A name matches the stream name's raw bytes or its decoded text, exactly.
  return item.by_name ? item.as_typed == name_bytes || item.as_typed == name_text
                      : index >= item.first && index <= item.last;
}

std::vector<std::size_t> items_choosing(const stream_selection& selection, std::uint64_t index,
                                        std::string_view name_bytes, std::string_view name_text) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < selection.items.size(); ++i) {
    if (item_chooses(selection.items[i], index, name_bytes, name_text)) {
      positions.push_back(i);
    }
  }
  return positions;
}

}  // namespace zor2wav::tool
