// Opening a listed file: what is judged is the open file, links planted on
// the way are not followed, and results go to the folder opened for them.
#include "base/file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/error.h"
#include "base/paths.h"
#include "base/safe_write.h"
#include "base/source_file.h"
#include "support/other_user.h"
#include "support/test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = tvtest::ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

std::string OpenError(const std::string& path, const std::string& root) {
  try {
    OpenListedFile(path, root);
  } catch (const Error& e) {
    return e.description();
  }
  return {};
}

class FileAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "tree" / "sub");
    fs::create_directories(dir_ / "elsewhere");
    tvtest::WriteText(dir_ / "tree" / "sub" / "a.jpg", "in the tree");
    tvtest::WriteText(dir_ / "elsewhere" / "a.jpg", "outside the tree");
  }
  tvtest::TempDir dir_;
};

// Each case: the listed path, the scan root it was found under ("" for a
// named file), and what opening it gives (the text read, or a part of the
// error's text).
TEST_F(FileAccess, OpensWhatTheRulesAllowAndRefusesTheRest) {
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "tree" / "linked");
  fs::create_symlink("sub/a.jpg", dir_ / "tree" / "file-link.jpg");
  fs::create_symlink("file-link.jpg", dir_ / "tree" / "chain.jpg");
  fs::create_symlink("missing.jpg", dir_ / "tree" / "dangling.jpg");
  ASSERT_EQ(::mkfifo((dir_ / "tree" / "pipe.jpg").c_str(), 0600), 0);
  const std::string tree = (dir_ / "tree").string();
  struct Case {
    std::string path;
    std::string root;
    std::string expected;
    bool opens;
  };
  const Case cases[] = {
      {tree + "/sub/a.jpg", tree, "in the tree", true},
      {tree + "//sub/./a.jpg", tree + "/", "in the tree", true},
      // A folder link between the scanned folder and the file: refused.
      {tree + "/linked/a.jpg", tree, "is a link or was replaced; it is not followed", false},
      // The same path named by the user: followed, as named.
      {tree + "/linked/a.jpg", "", "outside the tree", true},
      // File links, one hop or a chain, to a file of the same owner.
      {tree + "/file-link.jpg", tree, "in the tree", true},
      {tree + "/chain.jpg", "", "in the tree", true},
      {tree + "/dangling.jpg", "", "is a link that leads to no file", false},
      {tree + "/pipe.jpg", "", "a named pipe (FIFO), not a regular file", false},
      {tree + "/sub", "", "is a folder", false},
      {tree + "/missing.jpg", "", "File not found", false},
      {(dir_ / "elsewhere" / "a.jpg").string(), tree, "does not lie in", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " under '" + c.root + "'");
    if (!c.opens) {
      EXPECT_NE(OpenError(c.path, c.root).find(c.expected), std::string::npos) << OpenError(c.path, c.root);
      continue;
    }
    const auto opened = OpenListedFile(c.path, c.root);
    ASSERT_TRUE(S_ISREG(opened->st.st_mode));
    std::string text(64, '\0');
    text.resize(static_cast<std::size_t>(::pread(opened->fd, text.data(), text.size(), 0)));
    EXPECT_EQ(text, c.expected);
  }
}

// Bound to the thread, the open file is what every reader reads and the
// opened folder is where results go, whatever the names lead to later.
TEST_F(FileAccess, ReadsAndWritesStayWithWhatWasOpenedAfterTheFolderIsSwapped) {
  const fs::path folder = dir_ / "tree" / "sub";
  const std::string source = (folder / "a.jpg").string();
  ScopedFileAccess access;
  std::shared_ptr<OpenedSource> opened = OpenListedFile(source, (dir_ / "tree").string());
  access.SetSource({source}, opened);
  access.SetOutputFolder(GetFolderPart(source), FolderHandle(::fcntl(opened->folder.fd(), F_DUPFD_CLOEXEC, 0)));

  // The folder is renamed away and a link to another folder takes its name.
  fs::rename(folder, dir_ / "tree" / "away");
  fs::create_directory_symlink(dir_ / "elsewhere", folder);

  const std::vector<std::uint8_t> read = ReadSourceFile(source);
  EXPECT_EQ(std::string(read.begin(), read.end()), "in the tree");
  WriteFileAtomically(source, std::vector<std::uint8_t>{'n', 'e', 'w'});
  EXPECT_EQ(Text(dir_ / "tree" / "away" / "a.jpg"), "new");
  EXPECT_EQ(Text(dir_ / "elsewhere" / "a.jpg"), "outside the tree");
}

// A link someone else planted leads only to that user's own files.
TEST_F(FileAccess, ALinkIsFollowedOnlyToAFileItsOwnerCouldChange) {
  std::string why;
  const auto other = tvtest::FindOtherUser(why);
  if (!other) GTEST_SKIP() << why;
  const fs::path theirs = dir_ / "tree" / "theirs.jpg";
  tvtest::WriteText(theirs, "their picture");
  ASSERT_EQ(::chown(theirs.c_str(), other->uid, other->gid), 0);
  struct Case {
    std::string link;
    fs::path target;
    bool followed;
  };
  const Case cases[] = {
      {"to-root-file.jpg", dir_ / "tree" / "sub" / "a.jpg", false},
      {"to-own-file.jpg", theirs, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const fs::path link = dir_ / "tree" / c.link;
    fs::create_symlink(c.target, link);
    ASSERT_EQ(::lchown(link.c_str(), other->uid, other->gid), 0);
    const std::string error = OpenError(link.string(), (dir_ / "tree").string());
    if (c.followed) EXPECT_EQ(error, "");
    else EXPECT_NE(error.find("belong to different users; it is not followed"), std::string::npos) << error;
  }
}

// The folders of a kept tree are made below the chosen folder with the
// modes asked for; a link or a file planted under a folder's name is
// refused and nothing is made through it.
TEST_F(FileAccess, FoldersMadeBeneathAFolderHaveTheirModesAndNeverFollowALink) {
  const fs::path out = dir_ / "out";
  fs::create_directories(out / "existing");
  ::chmod((out / "existing").c_str(), 0700);
  fs::create_directory_symlink(dir_ / "elsewhere", out / "planted");
  tvtest::WriteText(out / "a-file", "");
  const FolderHandle root = OpenNamedFolder(out.string());
  const mode_t oldMask = ::umask(077);

  const FolderHandle made = MakeFoldersBeneath(root, {{"existing", 0755}, {"2023", 02775}, {"raw", 0750}}, "shown");
  ASSERT_TRUE(made.valid());
  struct stat st {};
  ASSERT_EQ(::stat((out / "existing").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "a folder that was there keeps its mode";
  ASSERT_EQ(::stat((out / "existing" / "2023").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02775u) << "whatever the umask";
  ASSERT_EQ(::stat((out / "existing" / "2023" / "raw").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(::fstatat(made.fd(), "", &st, AT_EMPTY_PATH), 0);
  struct stat raw {};
  ASSERT_EQ(::stat((out / "existing" / "2023" / "raw").c_str(), &raw), 0);
  EXPECT_EQ(st.st_ino, raw.st_ino) << "the handle is the deepest folder";

  for (const std::vector<std::pair<std::string, mode_t>>& parts :
       std::vector<std::vector<std::pair<std::string, mode_t>>>{
           {{"planted", 0755}}, {{"planted", 0755}, {"x", 0755}}, {{"a-file", 0755}}, {{"..", 0755}}}) {
    SCOPED_TRACE(parts.front().first);
    try {
      MakeFoldersBeneath(root, parts, "shown/path");
      ADD_FAILURE() << "made";
    } catch (const Error& e) {
      EXPECT_NE(e.description().find("shown/path"), std::string::npos) << e.description();
    }
  }
  ::umask(oldMask);
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "x")) << "nothing made through the planted link";
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

}  // namespace
}  // namespace tv
