// The converter's names for a stream's WAV file, and the safe and unique
// names of the clients that keep every stream.
#include "wav/output_name.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace zor2wav {
namespace {

TEST(OutputName, PadsTheIndexToFourDigitsAndKeepsTheName) {
  EXPECT_EQ(output_name_of(0, "BGM_01"), "0000_BGM_01.wav");
  EXPECT_EQ(output_name_of(42, ""), "0042_.wav");
  EXPECT_EQ(output_name_of(10000, "x"), "10000_x.wav");
}

TEST(OutputPath, KeepsOnlyTheNameAfterTheLastSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"0000_BGM.wav", "out/0000_BGM.wav"},
      {"0000_a/b.wav", "out/b.wav"},
      {"0000_a\\b.wav", "out/b.wav"},
      {"0000_../../x.wav", "out/x.wav"},
      {"0000_..\\..\\x.wav", "out/x.wav"},
      {"0000_a/.wav", "out/.wav"},
  };
  for (const auto& [name, path] : cases) {
    EXPECT_EQ(output_path_of("out/", name), path) << name;
  }
}

// Clients that keep every stream make names any system of the kind creates,
// and number the later of two alike.
TEST(OutputName, SafeAndUniqueNamesForClientsThatKeepEveryStream) {
  const std::tuple<const char*, bool, const char*> safe_cases[] = {
      {"0000_BGM.wav", true, "0000_BGM.wav"},
      {"0000_a\tb\x7F.wav", false, "0000_a_b_.wav"},  // control characters everywhere
      {"0000_a:b?.wav", false, "0000_a:b?.wav"},
      {"0000_<a>:\"b|?*.wav", true, "0000__a___b___.wav"},
      {"CON.wav", true, "_CON.wav"},
      {"CON.wav", false, "CON.wav"},
      {"caf\xC3\xA9.wav", true, "caf\xC3\xA9.wav"},  // bytes above 0x7F stay
      {"..\\../x", false, "_.._.._x"},              // one path component, not hidden
      {"..", false, "__"},                           // never this folder or the one above
      {".", true, "_"},
      {"", false, "_"},
      {". .", true, "___"},  // Windows drops dots and spaces at a name's end
      {". .", false, "_. ."},
      {"...a", true, "_...a"},
      {".wav", false, "_.wav"},  // a stream name that ends in a separator
  };
  for (const auto& [name, windows_rules, safe] : safe_cases) {
    EXPECT_EQ(safe_file_name(name, windows_rules), safe) << name;
  }
  // A container's folder: its own name without its last extension, as safe.
  const std::tuple<const char*, bool, const char*> folder_cases[] = {
      {"music_ZOR.DAT", true, "music_ZOR"},
      {"a.b_ZOR.DAT", true, "a.b_ZOR"},
      {".DAT", true, "_.DAT"},
      {"...DAT", true, "__"},
      {"..", false, "_"},
      {"..\\..\\evil_ZOR.DAT", false, "evil_ZOR"},
      {"dir/CON.DAT", true, "_CON"},
      {"a\tb_ZOR.DAT", false, "a_b_ZOR"},
  };
  for (const auto& [name, windows_rules, folder] : folder_cases) {
    EXPECT_EQ(container_folder_name(name, windows_rules), folder) << name;
  }
  const std::vector<std::string> taken_names{"x.wav", "x_1.wav", "y"};
  const auto taken = [&](std::string_view name) {
    return std::find(taken_names.begin(), taken_names.end(), name) != taken_names.end();
  };
  EXPECT_EQ(unique_file_name("z.wav", taken), "z.wav");
  EXPECT_EQ(unique_file_name("x.wav", taken), "x_2.wav");
  EXPECT_EQ(unique_file_name("y", taken), "y_1");
}

// The bindings ask for a name again with a larger buffer: only a name that
// is kept counts as given.
TEST(FileNameSet, NextGivesNothingUntilKept) {
  file_name_set names{true, {}};
  EXPECT_EQ(names.give("A.wav"), "A.wav");
  EXPECT_EQ(names.next("a.wav"), "a_1.wav");  // ASCII case ignored
  EXPECT_EQ(names.next("a.wav"), "a_1.wav");
  names.keep("a_1.wav");
  EXPECT_EQ(names.next("a.wav"), "a_2.wav");
  EXPECT_EQ(names.give("b.wav", [](std::string_view name) { return name == "b.wav"; }), "b_1.wav");
  EXPECT_EQ(names.give("B_1.WAV"), "B_1_1.WAV");
}

}  // namespace
}  // namespace zor2wav
