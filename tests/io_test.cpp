// The file writer every client uses: a temporary file beside the final
// name, renamed only when complete.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "io/platform_files.hpp"
#include "support/container_builder.hpp"
#include "support/run_program.hpp"

namespace zor2wav {
namespace {

namespace fs = std::filesystem;

// Writes through the stdio handle the pending file exposes. fputs returns a negative value on
// error, so any nonnegative result counts as success.
bool write_text(pending_file& file, const char* text) {
  return std::fputs(text, file.get()) >= 0;
}

// Reads the file as bytes and copies them into a string, so contents can be compared with text
// literals.
std::string text_of_file(const fs::path& path) {
  const test::bytes content = test::read_file(path);
  return {content.begin(), content.end()};
}

// The first block checks that dropping an uncommitted file leaves nothing behind. The rest checks
// that a stale temporary from an earlier run makes begin_file take the next suffix, and that the
// commit leaves that temporary untouched.
TEST(PendingFile, TakesItsNameOnlyWhenCommittedAndLeavesNothingWhenDropped) {
  test::scratch_dir dir;
  const fs::path name = dir / "a.wav";
  {
    std::optional<pending_file> file = begin_file(name);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->temporary_path(), dir / "a.wav.zor2wav-partial-0");
    ASSERT_TRUE(write_text(*file, "new"));
    EXPECT_FALSE(fs::exists(name)) << "the name before the commit";
  }
  EXPECT_TRUE(fs::is_empty(dir.path)) << "a dropped file stays behind";

  // Placing partial-0 by hand forces begin_file to move on to suffix 1.
  test::write_file(dir / "a.wav.zor2wav-partial-0", {'x'});  // left by a power cut
  std::optional<pending_file> file = begin_file(name);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->temporary_path(), dir / "a.wav.zor2wav-partial-1");
  ASSERT_TRUE(write_text(*file, "new"));
  EXPECT_EQ(commit_file(*file, existing_file::replace), commit_result::committed);
  EXPECT_EQ(text_of_file(name), "new");
  // The identity recorded for the pending file matches what now sits at the name, so the commit
  // moved that very file into place.
  EXPECT_EQ(identity_of(name), file->identity());
  EXPECT_EQ(text_of_file(dir / "a.wav.zor2wav-partial-0"), "x") << "another run's file";
  EXPECT_FALSE(fs::exists(dir / "a.wav.zor2wav-partial-1"));
}

// What is at the name when the file is complete: replaced, or with
// existing_file::keep left alone atomically, even when it came after the
// file was begun.
TEST(PendingFile, ACommitReplacesOrKeepsWhatIsThereAndNeverFollowsALink) {
  struct commit_case {
    const char* what;
    bool link;  // the name is a link to outside.txt, else a file of its own
    existing_file existing;
    commit_result result;
  };
  const commit_case cases[] = {
      {"a file, replaced", false, existing_file::replace, commit_result::committed},
      {"a file, kept", false, existing_file::keep, commit_result::exists},
      {"a link, replaced", true, existing_file::replace, commit_result::committed},
      {"a link, kept", true, existing_file::keep, commit_result::exists},
  };
  for (const commit_case& c : cases) {
    test::scratch_dir dir;
    const fs::path name = dir / "a.wav";
    std::optional<pending_file> file = begin_file(name);
    ASSERT_TRUE(file) << c.what;
    ASSERT_TRUE(write_text(*file, "new")) << c.what;
    // The existing file or link is made after begin_file, so the commit meets something that
    // appeared while the file was pending.
    test::write_file(dir / "outside.txt", {'o', 'l', 'd'});
    if (c.link) {
      fs::create_symlink(dir / "outside.txt", name);
    } else {
      test::write_file(name, {'o', 'l', 'd'});
    }
    EXPECT_EQ(commit_file(*file, c.existing), c.result) << c.what;
    const bool replaced = c.result == commit_result::committed;
    // A link is still at the name only when it was kept; a replace puts a regular file there
    // instead.
    EXPECT_EQ(fs::is_symlink(name), c.link && !replaced) << c.what;
    EXPECT_EQ(text_of_file(name), replaced ? "new" : "old") << c.what;
    // outside.txt reads "old" in every case, so no commit wrote through the link.
    EXPECT_EQ(text_of_file(dir / "outside.txt"), "old") << c.what;
    file.reset();
    // Once the pending file is dropped, only outside.txt and a.wav remain, so no temporary is left
    // whether or not the commit replaced anything.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2) << c.what;
  }
}

TEST(PendingFile, MayWriteOnlyWhereNothingOrALinkOrAnotherRegularFileIs) {
  test::scratch_dir dir;
  test::write_file(dir / "file", {'x'});
  test::write_file(dir / "kept", {'x'});
  fs::create_directories(dir / "folder");
  fs::create_symlink(dir / "kept", dir / "link_to_kept");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  // The identity of kept is passed as the one file that may not be written over.
  const std::optional<file_identity> kept = identity_of(dir / "kept");
  ASSERT_TRUE(kept);
  const std::pair<const char*, bool> cases[] = {
      {"missing", true}, {"file", true},    {"link_to_kept", true},
      {"kept", false},   {"folder", false}, {"fifo", false},
  };
  for (const auto& [name, may] : cases) {
    // std::span(&*kept, 1) wraps the single identity as a one-element list. link_to_kept may be
    // written even though it points at kept.
    EXPECT_EQ(may_write_file_at(dir / name, std::span(&*kept, 1)), may) << name;
  }
}

}  // namespace
}  // namespace zor2wav
