#include "base/safe_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/error.h"
#include "support/test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

size_t EntriesIn(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(SafeWriteTest, CommitReplacesTargetAndKeepsItsPermissions) {
  tvtest::TempDir dir;
  auto target = dir / "a.gif";
  tvtest::WriteText(target, "old contents");
  ::chmod(target.c_str(), 0640);
  const std::vector<std::uint8_t> bytes = {9, 8, 7};
  WriteFileAtomically(target.string(), bytes);
  EXPECT_EQ(tvtest::ReadAll(target), bytes);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(SafeWriteTest, FailedWriteLeavesTargetUntouchedAndNoTempFile) {
  tvtest::TempDir dir;
  auto target = dir / "a.jpg";
  tvtest::WriteText(target, "the original");
  SetWriteFailureAfterBytesForTesting(5);
  const std::vector<std::uint8_t> bytes(100, 1);
  EXPECT_THROW(WriteFileAtomically(target.string(), bytes), Error);
  SetWriteFailureAfterBytesForTesting(-1);
  EXPECT_EQ(tvtest::ReadAll(target), std::vector<std::uint8_t>({'t', 'h', 'e', ' ', 'o', 'r', 'i', 'g', 'i', 'n',
                                                                 'a', 'l'}));
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(SafeWriteTest, UncommittedFileIsDiscarded) {
  tvtest::TempDir dir;
  {
    AtomicFile file((dir / "x.bmp").string());
    file.Write("abc", 3);
  }
  EXPECT_EQ(EntriesIn(dir.path()), 0u);
}

TEST(SafeWriteTest, MissingFolderRaisesPathNotFound) {
  tvtest::TempDir dir;
  try {
    AtomicFile file((dir / "missing/x.bmp").string());
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), static_cast<int>(ErrorNumber::PathNotFound));
  }
}

TEST(SafeWriteTest, PendingTempFilesCanBeRemovedAtOnce) {
  tvtest::TempDir dir;
  AtomicFile file((dir / "x.png").string());
  file.Write("abc", 3);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
  RemovePendingTempFiles();
  EXPECT_EQ(EntriesIn(dir.path()), 0u);
}

// A check that records what it saw, sets a time, and keeps or drops.
class RecordingCheck : public CommitCheck {
 public:
  bool keep = true;
  std::vector<std::string> targets;
  std::vector<off_t> sizes;
  bool BeforeCommit(int fd, const std::string& target) override {
    struct stat st {};
    ::fstat(fd, &st);
    targets.push_back(target);
    sizes.push_back(st.st_size);
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::futimens(fd, times);
    return keep;
  }
};

TEST(SafeWriteTest, CommitCheckSeesTheWholeResultAndMayDropIt) {
  tvtest::TempDir dir;
  auto target = dir / "a.bmp";
  tvtest::WriteText(target, "the original");
  RecordingCheck check;
  {
    ScopedCommitCheck scoped(check);
    // Dropped: the target stays, no temporary file is left, no error.
    check.keep = false;
    WriteFileAtomically(target.string(), std::vector<std::uint8_t>(100, 1));
    const std::string original = "the original";
    EXPECT_EQ(tvtest::ReadAll(target), std::vector<std::uint8_t>(original.begin(), original.end()));
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
    // Kept: the result is in place with the time the check gave it.
    check.keep = true;
    CopyFileAtomically(target.string(), (dir / "b.bmp").string());
  }
  EXPECT_EQ(check.targets, (std::vector<std::string>{target.string(), (dir / "b.bmp").string()}));
  EXPECT_EQ(check.sizes, (std::vector<off_t>{100, 12}));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "b.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  // Out of its scope, writes are not checked.
  WriteFileAtomically((dir / "c.bmp").string(), std::vector<std::uint8_t>{1});
  EXPECT_EQ(check.targets.size(), 2u);
}

}  // namespace
}  // namespace tv
