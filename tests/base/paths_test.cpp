/*
 * Checks the path helpers one behaviour at a time. They split a path into file name, folder part
 * and extension, and strip or collapse parts of it. They raise Error once a position passes the
 * 16-bit range. Other helpers tell files, folders and sources apart, or copy, write and delete
 * files with guards that skip bad input instead of raising.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/error.h"
#include "support/test_support.h"

namespace tv {
namespace {

struct PathCase {
  const char* path;
  const char* fileName;
  const char* folder;
  const char* extension;
};

TEST(PathsTest, SplitsPathsIntoTheirParts) {
  // The extension is whatever follows the last dot anywhere in the path, so "/a.b/c" gives "b/c"
  // and a path without a dot gives itself. The folder part keeps its trailing '/' and is empty for
  // a bare name.
  const PathCase cases[] = {
      {"/a/b.jpg", "b.jpg", "/a/", "jpg"},
      {"b.jpg", "b.jpg", "", "jpg"},
      {"/a.b/c", "c", "/a.b/", "b/c"},
      {"/a/photo.JPG", "photo.JPG", "/a/", "JPG"},
      {"/my.pics/photo", "photo", "/my.pics/", "pics/photo"},
      {"noext", "noext", "", "noext"},
      {"/a/.jpg", ".jpg", "/a/", "jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetFileName(c.path), c.fileName);
    EXPECT_EQ(GetFolderPart(c.path), c.folder);
    EXPECT_EQ(GetExtension(c.path), c.extension);
  }
}

// Only the last dot's part is removed. A name whose only dot leads it is kept whole, and "a."
// loses just the dot.
TEST(PathsTest, StripExtensionKeepsLeadingDotNames) {
  EXPECT_EQ(StripExtension("photo.final.jpg"), "photo.final");
  EXPECT_EQ(StripExtension(".htaccess"), ".htaccess");
  EXPECT_EQ(StripExtension(".jpg"), ".jpg");
  EXPECT_EQ(StripExtension(""), "");
  EXPECT_EQ(StripExtension("a."), "a");
}

// Slashes are collapsed in pairs from the left: "///" keeps one pair as "//" and "////" becomes
// "//". A leading run of any length becomes a single '/'.
TEST(PathsTest, CollapseBackslashesWorksPairwiseAndOnLeadingRuns) {
  EXPECT_EQ(CollapseBackslashes("/out//a.jpg"), "/out/a.jpg");
  EXPECT_EQ(CollapseBackslashes("out///a.jpg"), "out//a.jpg");
  EXPECT_EQ(CollapseBackslashes("out////a.jpg"), "out//a.jpg");
  EXPECT_EQ(CollapseBackslashes("////srv//x"), "/srv/x");
  EXPECT_EQ(CollapseBackslashes("/x"), "/x");
  EXPECT_EQ(CollapseBackslashes(""), "");
}

TEST(PathsTest, SixteenBitPositionLimitRaisesOverflow) {
  // 32768 characters put a position one past 32767, the largest 16-bit value. The last check shows
  // that 32767 still works.
  std::string longPath(32768, 'a');
  EXPECT_THROW(GetFolderPart(longPath), Error);
  EXPECT_THROW(StripExtension(longPath), Error);
  EXPECT_THROW(GetExtension(longPath), Error);
  EXPECT_NO_THROW(GetExtension(std::string(32767, 'a')));
}

// FileExists also accepts folders, while FileExistsStrict does not. SourceExists accepts either
// kind, and every check treats an empty path as absent.
TEST(PathsTest, ExistenceTestsTellFilesFromFolders) {
  tvtest::TempDir dir;
  tvtest::WriteText(dir / "f.txt", "x");
  EXPECT_TRUE(FileExists((dir / "f.txt").string()));
  EXPECT_TRUE(FileExists(dir.str()));  // a folder counts as existing
  EXPECT_TRUE(FileExistsStrict((dir / "f.txt").string()));
  EXPECT_FALSE(FileExistsStrict(dir.str()));
  EXPECT_FALSE(FileExistsStrict((dir / "missing").string()));
  EXPECT_TRUE(FolderExists(dir.str()));
  EXPECT_FALSE(FolderExists((dir / "f.txt").string()));
  EXPECT_FALSE(FolderExists(""));
  EXPECT_TRUE(SourceExists((dir / "f.txt").string()));
  EXPECT_TRUE(SourceExists(dir.str()));
  EXPECT_FALSE(SourceExists((dir / "missing").string()));
  EXPECT_FALSE(SourceExists(""));
}

// Each bad case is skipped quietly rather than raising: a missing destination folder, a wildcard
// in the source, or a blank source. Only the valid pair is copied, byte for byte.
TEST(PathsTest, CopyFileGuardedCopiesOnlyWhatItMay) {
  tvtest::TempDir dir;
  tvtest::WriteText(dir / "src.png", "data");
  CopyFileGuarded((dir / "src.png").string(), (dir / "nofolder/dst.png").string());
  EXPECT_FALSE(std::filesystem::exists(dir / "nofolder"));
  CopyFileGuarded((dir / "*.png").string(), (dir / "dst.png").string());
  EXPECT_FALSE(std::filesystem::exists(dir / "dst.png"));
  CopyFileGuarded((dir / "src.png").string(), (dir / "dst.png").string());
  EXPECT_EQ(tvtest::ReadAll(dir / "dst.png"), tvtest::ReadAll(dir / "src.png"));
  CopyFileGuarded("  ", (dir / "x.png").string());
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

// An existing file keeps its old content. Unlike CopyFileGuarded, a missing folder raises Error.
TEST(PathsTest, WriteBytesToFileNeverReplacesAnExistingFile) {
  tvtest::TempDir dir;
  tvtest::WriteText(dir / "tool", "old");
  const std::uint8_t bytes[] = {1, 2, 3};
  WriteBytesToFile(bytes, (dir / "tool").string());
  EXPECT_EQ(tvtest::ReadAll(dir / "tool"), std::vector<std::uint8_t>({'o', 'l', 'd'}));
  WriteBytesToFile(bytes, (dir / "new").string());
  EXPECT_EQ(tvtest::ReadAll(dir / "new"), std::vector<std::uint8_t>({1, 2, 3}));
  EXPECT_THROW(WriteBytesToFile(bytes, (dir / "nofolder/new").string()), Error);
}

// Deleting a file that is already gone, or a folder, raises nothing, and the folder is left in
// place.
TEST(PathsTest, DeleteFileQuietNeverRaises) {
  tvtest::TempDir dir;
  tvtest::WriteText(dir / "f", "x");
  DeleteFileQuiet((dir / "f").string());
  EXPECT_FALSE(std::filesystem::exists(dir / "f"));
  EXPECT_NO_THROW(DeleteFileQuiet((dir / "f").string()));
  EXPECT_NO_THROW(DeleteFileQuiet(dir.str()));
  EXPECT_TRUE(std::filesystem::exists(dir.path()));
}

TEST(PathsTest, DesktopFolderEndsInASeparator) {
  std::string desktop = GetDesktopFolder();
  ASSERT_FALSE(desktop.empty());
  // Ends in '/' so a file name can be appended directly.
  EXPECT_EQ(desktop.back(), '/');
}

// Matching is exact and case-sensitive, so "/a/c.png" does not match "/a/C.png". An empty list
// never matches.
TEST(PathsTest, ListContainsTextIsExactAndCaseSensitive) {
  std::vector<std::string> items = {"/a/b.jpg", "/a/C.png"};
  EXPECT_TRUE(ListContainsText(items, "/a/C.png"));
  EXPECT_FALSE(ListContainsText(items, "/a/c.png"));
  EXPECT_FALSE(ListContainsText({}, "x"));
}

}  // namespace
}  // namespace tv
