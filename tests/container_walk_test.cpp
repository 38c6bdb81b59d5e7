// The container walk, through the real executable: each stream's header
// found by the size rule, the walk's end, the index's digits.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <utility>

#include "support/container_builder.hpp"
#include "support/run_program.hpp"

namespace zor2wav::test {
namespace {

namespace fs = std::filesystem;

TEST(ContainerWalk, StopsSilentlyOnAnythingThatIsNotAContainer) {
  scratch_dir dir;
  const std::pair<const char*, bytes> cases[] = {
      {"empty", {}},
      {"no magic", bytes(4096, 'x')},
      {"short", {'Z', 'O', 'R'}},
  };
  for (const auto& [what, content] : cases) {
    write_file(dir / "in_ZOR.DAT", content);
    const run_result run =
        run_zor2wav({program_path(dir / "in_ZOR.DAT"), program_path(dir.path)});
    EXPECT_EQ(run.exit_status, 0) << what;
    EXPECT_EQ(run.output, banner) << what;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// Headers follow each payload by the size rule; the walk ends at the first
// place without the magic.
TEST(ContainerWalk, NamesEachStreamAndFindsTheNextHeaderByTheSizeRule) {
  scratch_dir dir;
  const bytes silent_block = make_block({}, make_frame(0x00, 7, 0));
  bytes container = make_header(0, 1, 22050, "EMPTY");
  append(container, make_header(2049, 1, 22050, "ODD_LENGTH"));
  append(container, silent_block);
  append(container, silent_block);
  append(container, make_header(4096, 2, 44100, "SIXTEEN_CHARS_AB"));
  container.back() = 'Q';  // the byte after the name field
  for (int i = 0; i < 4; ++i) append(container, silent_block);
  append(container, bytes(2048, 0));  // no magic: the end
  append(container, make_header(0, 1, 22050, "UNREACHED"));
  write_file(dir / "a_ZOR.DAT", container);

  const run_result run = run_zor2wav({program_path(dir / "a_ZOR.DAT"), program_path(dir.path)});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, banner +
                            "0000_EMPTY.wav 0 bytes\n"
                            "0001_ODD_LENGTH.wav 4096 bytes.\n"
                            "0002_SIXTEEN_CHARS_AB.wav 8192 bytes.\n");
  EXPECT_TRUE(fs::exists(dir / "0002_SIXTEEN_CHARS_AB.wav"));
}

TEST(ContainerWalk, WritesTheIndexWithFiveDigitsFromStream10000) {
  scratch_dir dir;
  bytes container;
  for (int i = 0; i <= 10000; ++i) append(container, make_header(0, 1, 8000, "s"));
  write_file(dir / "many_ZOR.DAT", container);
  fs::create_directory(dir / "out");
  const run_result run =
      run_zor2wav({program_path(dir / "many_ZOR.DAT"), program_path(dir / "out")});
  EXPECT_EQ(run.exit_status, 0);
  const std::string last = "9999_s.wav 0 bytes\n10000_s.wav 0 bytes\n";
  ASSERT_GE(run.output.size(), last.size());
  EXPECT_EQ(run.output.substr(run.output.size() - last.size()), last);
  EXPECT_TRUE(fs::exists(dir / "out" / "10000_s.wav"));
}

}  // namespace
}  // namespace zor2wav::test
