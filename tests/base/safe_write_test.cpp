#include "base/safe_write.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

struct stat Lstat(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Whether this folder's file system can make files without a name.
bool UnnamedFilesWork(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Every test below runs with each way of making the file: without a name
// (the normal way), with a hidden name (file systems without unnamed
// files), and without a name that cannot be linked (no /proc).
class SafeWriteTest : public ::testing::TestWithParam<TempFileWay> {
 protected:
  void SetUp() override { earlier_ = SetTempFileWayForTesting(GetParam()); }
  void TearDown() override { SetTempFileWayForTesting(earlier_); }

  tvtest::TempDir dir_;

 private:
  TempFileWay earlier_ = TempFileWay::Unnamed;
};

INSTANTIATE_TEST_SUITE_P(Ways, SafeWriteTest,
                         ::testing::Values(TempFileWay::Unnamed, TempFileWay::Named, TempFileWay::UnnamedWithoutLinks),
                         [](const auto& test) {
                           switch (test.param) {
                             case TempFileWay::Unnamed: return std::string("Unnamed");
                             case TempFileWay::Named: return std::string("Named");
                             default: return std::string("UnnamedWithoutLinks");
                           }
                         });

TEST_P(SafeWriteTest, CommitReplacesTargetAndKeepsItsPermissions) {
  auto target = dir_ / "a.gif";
  tvtest::WriteText(target, "old contents");
  ::chmod(target.c_str(), 0640);
  const std::vector<std::uint8_t> bytes = {9, 8, 7};
  WriteFileAtomically(target.string(), bytes);
  EXPECT_EQ(tvtest::ReadAll(target), bytes);
  EXPECT_EQ(Lstat(target).st_mode & 07777, 0640u);
  EXPECT_EQ(EntriesIn(dir_.path()), 1u);
}

TEST_P(SafeWriteTest, ANewFileGetsTheUsualModeLessTheUmask) {
  auto target = dir_ / "new.bmp";
  WriteFileAtomically(target.string(), std::vector<std::uint8_t>{1, 2});
  EXPECT_EQ(tvtest::ReadAll(target), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(Lstat(target).st_mode & 07777, 0666u & ~Umask());
  EXPECT_EQ(EntriesIn(dir_.path()), 1u);
}

// A result never gains privileges: whatever special bits the replaced file
// had, only its read, write and execute bits are carried over.
TEST_P(SafeWriteTest, SetIdAndStickyBitsAreNeverCarriedOver) {
  const struct {
    mode_t before, after;
  } cases[] = {
      {04755, 0755}, {02755, 0755}, {01777, 0777}, {06711, 0711}, {07640, 0640}, {0604, 0604},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.before);
    auto target = dir_ / "x.png";
    tvtest::WriteText(target, "a program, say");
    ASSERT_EQ(::chmod(target.c_str(), c.before), 0);
    ASSERT_EQ(Lstat(target).st_mode & 07777, c.before) << "chmod kept the bits";
    WriteFileAtomically(target.string(), std::vector<std::uint8_t>{1});
    EXPECT_EQ(Lstat(target).st_mode & 07777, c.after);
  }
}

// A link at the target is replaced, not written through, and its mode is
// not taken from the file it leads to.
TEST_P(SafeWriteTest, ALinkAtTheTargetIsReplacedAndGivesNoMode) {
  auto program = dir_ / "program";
  tvtest::WriteText(program, "set-user-ID program");
  ASSERT_EQ(::chmod(program.c_str(), 04755), 0);
  auto target = dir_ / "x.png";
  fs::create_symlink(program, target);
  WriteFileAtomically(target.string(), std::vector<std::uint8_t>{1, 2, 3});
  const struct stat st = Lstat(target);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~Umask());
  EXPECT_EQ(tvtest::ReadAll(target), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(Lstat(program).st_mode & 07777, 04755u);
  EXPECT_EQ(tvtest::ReadAll(program).size(), std::string("set-user-ID program").size());
}

// Owner and group of the replaced file stay. Only root may give a file to
// another user.
TEST_P(SafeWriteTest, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root; not running as root";
  auto target = dir_ / "shared.jpg";
  tvtest::WriteText(target, "someone else's photo");
  ASSERT_EQ(::chown(target.c_str(), 4242, 4343), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  WriteFileAtomically(target.string(), std::vector<std::uint8_t>{7});
  const struct stat st = Lstat(target);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A replaced file's access ACL and user.* attributes stay with it: a file
// of mode 0640 whose ACL gives one more user write must not become 0660
// (its mode's group bits show the ACL's mask, not what the group has).
TEST_P(SafeWriteTest, AReplacedFileKeepsItsAclAndUserAttributes) {
  auto target = dir_ / "shared.png";
  tvtest::WriteText(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  acl_t given = acl_from_text("u::rw-,u:42421:rw-,g::r--,m::rw-,o::---");
  ASSERT_NE(given, nullptr);
  const bool aclTaken = acl_set_file(target.c_str(), ACL_TYPE_ACCESS, given) == 0;
  acl_free(given);
  if (!aclTaken) GTEST_SKIP() << "the file system of " << dir_.str() << " takes no ACL";
  const bool attributeTaken = ::setxattr(target.c_str(), "user.origin", "camera", 6, 0) == 0;

  WriteFileAtomically(target.string(), std::vector<std::uint8_t>{7});

  acl_t kept = acl_get_file(target.c_str(), ACL_TYPE_ACCESS);
  ASSERT_NE(kept, nullptr);
  char* text = acl_to_any_text(kept, nullptr, ',', TEXT_NUMERIC_IDS);
  EXPECT_STREQ(text, "user::rw-,user:42421:rw-,group::r--,mask::rw-,other::---");
  acl_free(text);
  acl_free(kept);
  if (attributeTaken) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_STREQ(value, "camera");
  }
}

TEST_P(SafeWriteTest, CarryingOverCanBeLeftOut) {
  auto target = dir_ / "a.gif";
  tvtest::WriteText(target, "old");
  ::chmod(target.c_str(), 0600);
  AtomicFile file(target.string(), CarryOver{.permissions = false, .ownerAndGroup = false});
  file.Write("new", 3);
  file.Commit();
  EXPECT_EQ(Lstat(target).st_mode & 07777, 0666u & ~Umask());
}

TEST_P(SafeWriteTest, FailedWriteLeavesTargetUntouchedAndNoTempFile) {
  auto target = dir_ / "a.jpg";
  tvtest::WriteText(target, "the original");
  SetWriteFailureAfterBytesForTesting(5);
  const std::vector<std::uint8_t> bytes(100, 1);
  EXPECT_THROW(WriteFileAtomically(target.string(), bytes), Error);
  SetWriteFailureAfterBytesForTesting(-1);
  EXPECT_EQ(tvtest::ReadAll(target), std::vector<std::uint8_t>({'t', 'h', 'e', ' ', 'o', 'r', 'i', 'g', 'i', 'n',
                                                                 'a', 'l'}));
  EXPECT_EQ(EntriesIn(dir_.path()), 1u);
}

TEST_P(SafeWriteTest, UncommittedFileIsDiscarded) {
  {
    AtomicFile file((dir_ / "x.bmp").string());
    file.Write("abc", 3);
  }
  EXPECT_EQ(EntriesIn(dir_.path()), 0u);
}

TEST_P(SafeWriteTest, MissingFolderRaisesPathNotFound) {
  try {
    AtomicFile file((dir_ / "missing/x.bmp").string());
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), static_cast<int>(ErrorNumber::PathNotFound));
  }
}

TEST_P(SafeWriteTest, AFolderAtTheTargetIsNotReplaced) {
  fs::create_directory(dir_ / "x.gif");
  tvtest::WriteText(dir_ / "x.gif" / "inside", "kept");
  EXPECT_THROW(WriteFileAtomically((dir_ / "x.gif").string(), std::vector<std::uint8_t>{1}), Error);
  EXPECT_TRUE(fs::is_directory(dir_ / "x.gif"));
  EXPECT_EQ(EntriesIn(dir_.path()), 1u);
}

// Where files cannot be written without a name, the signal handlers
// remove the named ones.
TEST(SafeWriteSignals, PendingTempFilesCanBeRemovedAtOnce) {
  tvtest::TempDir dir;
  const TempFileWay way = SetTempFileWayForTesting(TempFileWay::Named);
  AtomicFile file((dir / "x.png").string());
  SetTempFileWayForTesting(way);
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

// In every way of making the file: times the check gives stay, also when
// the content moves to a named file.
TEST_P(SafeWriteTest, CommitCheckSeesTheWholeResultAndMayDropIt) {
  const tvtest::TempDir& dir = dir_;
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

// SIGKILL reaches no handler. A process killed while it writes a result
// leaves nothing in the folder: the file has no name until it is complete.
TEST(SafeWriteSignals, AProcessKilledWhileWritingLeavesNothingBehind) {
  tvtest::TempDir dir;
  if (!UnnamedFilesWork(dir.path()))
    GTEST_SKIP() << "the file system of " << dir.str() << " cannot make unnamed files (O_TMPFILE)";
  tvtest::WriteText(dir / "existing.jpg", "kept as it was");
  for (const char* name : {"new.jpg", "existing.jpg"}) {
    SCOPED_TRACE(name);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      AtomicFile file((dir / name).string());
      file.Write("half of a result", 16);
      ::raise(SIGKILL);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
    EXPECT_EQ(tvtest::ReadAll(dir / "existing.jpg").size(), std::string("kept as it was").size());
  }
}

}  // namespace
}  // namespace tv
