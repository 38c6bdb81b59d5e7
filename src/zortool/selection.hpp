// Which streams to take: "-s 0,3-7,BGM_TITLE", a comma list of indexes,
// ranges of indexes and exact stream names. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zor2wav::tool {

struct selection_item {
  std::string as_typed;
  bool by_name;
  std::uint64_t first;  // the index range, for an item that is not a name
  std::uint64_t last;
};

struct stream_selection {
  std::vector<selection_item> items;  // empty: every stream
};

// The selection, or nothing with error saying which item is wrong. An item
// of digits is an index, two such joined by '-' a range (first <= last),
// anything else a name.
std::optional<stream_selection> parse_selection(std::string_view text, std::string& error);

// Whether the item chooses the stream of this index and name (its bytes, and
// the text they stand for here).
bool item_chooses(const selection_item& item, std::uint64_t index, std::string_view name_bytes,
                  std::string_view name_text);

// The positions of the items that choose this stream: by its index, or by
// its name, given as its bytes and as the text they stand for here.
std::vector<std::size_t> items_choosing(const stream_selection& selection, std::uint64_t index,
                                        std::string_view name_bytes, std::string_view name_text);

// A stream index or nothing: decimal digits only, within 64 bits.
std::optional<std::uint64_t> parse_index(std::string_view text);

}  // namespace zor2wav::tool
