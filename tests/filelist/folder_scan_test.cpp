/*
 * Tests the folder scanner on small trees built in a fresh temporary directory for each test. The
 * fixture creates files and folders, runs either the breadth-first folder collector or the
 * per-file walk, and strips the root prefix so that results compare as short relative paths. Tests
 * pass ScanHooks to replace the folder lister, count error boxes, answer stop requests or count
 * yields. They check ordering, name filtering, link loops, vanishing or refused folders, and
 * failures on single files. Each expected vector also encodes the order in which the scan reports
 * its results.
 */
#include "filelist/folder_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <stdexcept>

#include "base/error.h"
#include "base/yield.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

// A small tree made in code, and the scan's answers relative to its root.
class ScanTree : public ::testing::Test {
 protected:
  // Creates missing parent folders first, so a nested path like "sub1/deep/z.jpg" needs one call;
  // the file's content does not matter to these tests.
  void File(const std::string& relative) {
    fs::create_directories((dir_.path() / relative).parent_path());
    tvtest::WriteText(dir_.path() / relative, "x");
  }
  void Folder(const std::string& relative) { fs::create_directories(dir_.path() / relative); }
  // Returned without a trailing separator; Relative and Collect add the '/' themselves.
  std::string Root() const { return dir_.str(); }
  std::string Abs(const std::string& relative) const { return (dir_.path() / relative).string(); }

  // The walk's result with the root's prefix removed.
  std::vector<std::string> Walk(const std::string& pattern, const ScanHooks& hooks = {}) {
    std::vector<std::string> out;
    // The location handed to the walk for any error box it shows; the procedure name lets box text
    // be checked.
    ErrorBoxInfo where;
    where.procedure = "PushButton3_Click";
    // Each reported path is shortened as it arrives, so the vector keeps the walk's own order.
    ForEachFileInTree(Root(), pattern, [&](const std::string& p) { out.push_back(Relative(p)); }, hooks, where);
    return out;
  }
  std::vector<std::string> Collect(const ScanHooks& hooks = {}) {
    // The collector starts from a list seeded with the root ending in '/', and the tests expect it
    // to append each found folder, also ending in '/'.
    std::vector<std::string> folders{Root() + "/"};
    GetSubDirectories2016(folders, true, hooks);
    // Maps the root entry itself to "" and every found folder to its relative form, such as
    // "sub1/deep/".
    for (auto& f : folders) f = Relative(f);
    return folders;
  }
  std::string Relative(const std::string& p) const {
    const std::string prefix = Root() + "/";
    // Example: with root "/t/x", the path "/t/x/sub1/" starts with "/t/x/" and becomes "sub1/".
    if (p.compare(0, prefix.size(), prefix) == 0) return p.substr(prefix.size());
    // A path outside the root is tagged "OUTSIDE:" so that a stray result shows in the failure
    // diff instead of being silently shortened.
    return p == prefix ? "" : "OUTSIDE:" + p;
  }

  // gtest builds a new fixture for each test, so every test gets its own directory.
  tvtest::TempDir dir_;
};

using Names = std::vector<std::string>;

// The expected order is the folder's own matches sorted without regard to case (a.JPG before
// b.jpg), then all folders of depth one, then depth two, and so on.
TEST_F(ScanTree, AddsTheFoldersOwnFilesFirstThenEachLevelBreadthFirst) {
  File("b.jpg");
  File("a.JPG");
  File("c.jpeg");
  File("noext");
  File("sub2/y.jpg");
  File("sub1/x.jpg");
  File("sub1/deep/z.jpg");
  File("sub2/deeper/w.jpg");
  File("sub1/deep/deepest/v.jpg");
  Folder("sub3/empty");

  // Folders are collected even when they hold no files (sub3/ and sub3/empty/), level by level
  // across branches.
  EXPECT_EQ(Collect(), (Names{"", "sub1/", "sub2/", "sub3/", "sub1/deep/", "sub2/deeper/", "sub3/empty/",
                              "sub1/deep/deepest/"}));
  // The extension match ignores case but is exact: "jpg" does not pick up c.jpeg.
  EXPECT_EQ(Walk(ExtensionPattern("jpg")), (Names{"a.JPG", "b.jpg", "sub1/x.jpg", "sub2/y.jpg", "sub1/deep/z.jpg",
                                                  "sub2/deeper/w.jpg", "sub1/deep/deepest/v.jpg"}));
  // "*" adds every file, also the one without an extension.
  EXPECT_EQ(Walk(ExtensionPattern("*")),
            (Names{"a.JPG", "b.jpg", "c.jpeg", "noext", "sub1/x.jpg", "sub2/y.jpg", "sub1/deep/z.jpg",
                   "sub2/deeper/w.jpg", "sub1/deep/deepest/v.jpg"}));
  // An upper-case pattern still matches the lower-case file, and nothing else.
  EXPECT_EQ(Walk(ExtensionPattern("JPEG")), (Names{"c.jpeg"}));
  // No match gives an empty result, not an error.
  EXPECT_EQ(Walk(ExtensionPattern("txt")), Names{});
}

TEST_F(ScanTree, AcceptsTheChosenFolderWithATrailingSeparator) {
  File("a.gif");
  File("s/b.gif");
  std::vector<std::string> out;
  // With a trailing '/' on the start folder, the reported paths still have a single separator, as
  // the Abs comparisons require.
  ForEachFileInTree(Root() + "/", "*.*", [&](const std::string& p) { out.push_back(p); }, {}, {});
  EXPECT_EQ(out, (Names{Abs("a.gif"), Abs("s/b.gif")}));
}

TEST_F(ScanTree, SkipsTildeNamesHiddenFilesAndHiddenFolders) {
  File("~tmp.jpg");
  File(".hidden.jpg");
  File("seen.jpg");
  File(".git/objects/o.jpg");
  File(".cache.jpg/inner.jpg");  // a hidden folder whose name matches
  File("sub/~lock.jpg");
  File("sub/ok~.jpg");

  // Only a leading '~' excludes a file: "ok~.jpg" is kept. The hidden .git subtree and the hidden
  // folder .cache.jpg are neither reported nor searched, even though the folder's name matches the
  // pattern.
  EXPECT_EQ(Walk("*.jpg"), (Names{"seen.jpg", "sub/ok~.jpg"}));
  EXPECT_EQ(Collect(), (Names{"", "sub/"}));
  // The lister itself keeps hidden files (the sample record relies on it)
  // and never lists folders.
  EXPECT_EQ(GetFilesInFolder(Root(), "*.jpg"), (Names{".hidden.jpg", "seen.jpg", "~tmp.jpg"}));
}

TEST_F(ScanTree, AChosenHiddenFolderGivesItsOwnFilesButIsNotSearched) {
  File(".config/a.jpg");
  File(".config/sub/b.jpg");
  std::vector<std::string> out;
  // The start folder is hidden, yet its own file is reported; only the hidden-folder rule for
  // sub-folders stops the descent into sub/.
  ForEachFileInTree(Abs(".config"), "*.*", [&](const std::string& p) { out.push_back(p); }, {}, {});
  EXPECT_EQ(out, (Names{Abs(".config/a.jpg")}));
}

TEST_F(ScanTree, SkipsFoldersWithUnusualNamesAndTheirWholeSubtree) {
  File("Ünïcødé 日本/a.jpg");
  File("Ünïcødé 日本/tief/b.jpg");
  // Each of these folders is screened out by name, and none of its files appear.
  File(std::string("ctl\x01") + "dir/c.jpg");
  File(std::string("c1\xC2\x85") + "dir/d.jpg");  // U+0085, a C1 control
  File(std::string("latin\xE9") + "/e.jpg");      // not UTF-8
  File("what?/f.jpg");
  File("del\x7F/g.jpg");
  // Files keep control characters: only folders are screened. A file name
  // that is not UTF-8 cannot be given back unchanged and is left out.
  File(std::string("name\x01with\x1F") + "controls.jpg");
  File(std::string("caf\xE9") + ".jpg");

  // Root files come before the files of sub-folders, so the control-character file is listed
  // first.
  EXPECT_EQ(Walk("*.jpg"), (Names{std::string("name\x01with\x1F") + "controls.jpg", "Ünïcødé 日本/a.jpg",
                                  "Ünïcødé 日本/tief/b.jpg"}));
}

TEST(HasUnusualChars, FlagsControlsQuestionMarksAndNonUtf8) {
  struct Case {
    std::string text;
    bool unusual;
  };
  // The boundary cases show that the two byte pairs at either end of the C1 range are flagged
  // while the no-break space just above them is not; tilde and brackets are allowed, and the empty
  // string counts as usual.
  const Case cases[] = {
      {"plain name", false},     {"Ünïcødé 日本 ✓", false}, {"tab\there", true},  {"x\x1F", true},
      {" ~!#$%&'()[]{}", false}, {"del\x7F", true},        {"c1\xC2\x80", true}, {"c1\xC2\x9F", true},
      {"nbsp\xC2\xA0", false},   {"why?", true},           {"\xFF", true},       {"", false},
  };
  // The streamed text names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(HasUnusualChars(c.text), c.unusual) << c.text;
}

TEST_F(ScanTree, FollowsLinkedFoldersOnceAndEndsLinkLoops) {
  File("a/one.jpg");
  File("a/b/two.jpg");
  File("other/three.jpg");
  // A link back to the root; following it would repeat the whole tree forever.
  fs::create_directory_symlink(dir_.path(), dir_.path() / "a" / "loop");   // back to the root
  // A relative link that resolves to a, one level up from b.
  fs::create_directory_symlink("..", dir_.path() / "a" / "b" / "up");      // back to a
  fs::create_directory_symlink(dir_.path() / "other", dir_.path() / "z");  // a second way in
  // A link to nothing; the walk must pass over it without failing.
  fs::create_directory_symlink(dir_.path() / "missing", dir_.path() / "dangling");

  // Each file appears exactly once, and three.jpg is reported under "other/", which sorts before
  // the second route "z".
  EXPECT_EQ(Walk("*.jpg"), (Names{"a/one.jpg", "other/three.jpg", "a/b/two.jpg"}));
}

TEST_F(ScanTree, ARefusedFolderIsDroppedWithItsFilesWhileTheRestGoesOn) {
  File("a/a.jpg");
  File("locked/l.jpg");
  File("locked/inner/i.jpg");
  File("z/z.jpg");
  ScanHooks hooks;
  hooks.list = [&](const std::string& folder, const FolderVisitor& visit) {
    // The lister receives folders with a trailing '/', so the comparison adds one.
    if (folder == Abs("locked") + "/") Raise(ErrorNumber::PermissionDenied);
    ListFolderPosix(folder, visit);
  };
  int boxes = 0;
  hooks.showErrorBox = [&](const ErrorBoxInfo&) { ++boxes; };
  // The refused folder and its whole subtree are dropped, and the folders after it are still
  // collected.
  EXPECT_EQ(Collect(hooks), (Names{"", "a/", "z/"}));
  EXPECT_EQ(Walk("*.jpg", hooks), (Names{"a/a.jpg", "z/z.jpg"}));
  // A refusal is handled silently, without an error box.
  EXPECT_EQ(boxes, 0);
}

TEST_F(ScanTree, AFolderThatVanishesBeforeItsListingIsDropped) {
  File("a/a.jpg");
  File("gone/g.jpg");
  File("gone/deeper/d.jpg");
  File("z/z.jpg");
  // The folder goes away between the existence test and the listing, so
  // the real listing fails with "path not found".
  ScanHooks hooks;
  hooks.list = [&](const std::string& folder, const FolderVisitor& visit) {
    // Deleting inside the lister makes the real listing fail on a folder that existed when it was
    // found.
    if (folder == Abs("gone") + "/") fs::remove_all(folder);
    ListFolderPosix(folder, visit);
  };
  EXPECT_EQ(Walk("*.jpg", hooks), (Names{"a/a.jpg", "z/z.jpg"}));
}

TEST_F(ScanTree, AFolderWithoutReadPermissionIsDropped) {
  // Root can read any folder, so the mode change would prove nothing.
  if (::geteuid() == 0)
    GTEST_SKIP() << "running as root, which may read any folder; the refusal is covered by the injected lister";
  File("a/a.jpg");
  File("locked/l.jpg");
  File("locked/inner/i.jpg");
  // Mode 0300 gives the owner write and search but not read; it is set back to 0700 at the end.
  ASSERT_EQ(::chmod(Abs("locked").c_str(), 0300), 0);  // may enter, may not list
  EXPECT_EQ(Walk("*.jpg"), (Names{"a/a.jpg"}));
  ::chmod(Abs("locked").c_str(), 0700);
}

// A failure other than a refusal keeps the folder and whatever was visited before the failure.
TEST_F(ScanTree, AnOtherListingFailureKeepsTheFolderAndWhatWasFound) {
  File("top.jpg");
  File("a/a.jpg");
  File("b/b.jpg");
  ScanHooks hooks;
  hooks.list = [&](const std::string& folder, const FolderVisitor& visit) {
    if (folder == Root() + "/") {
      // The sub-folder "a" is reported before the error, so it must survive in the result.
      visit({"a", true});
      Raise(ErrorNumber::DeviceIoError);  // the read broke off after "a"
    }
    ListFolderPosix(folder, visit);
  };
  // "b" is lost because the listing broke off before reaching it.
  EXPECT_EQ(Collect(hooks), (Names{"", "a/"}));
}

TEST_F(ScanTree, FilesThatVanishDuringTheWalkAreSkippedQuietly) {
  File("a.jpg");
  File("b.jpg");
  File("c.jpg");
  File("s/d.jpg");
  ScanHooks hooks;
  int boxes = 0;
  hooks.showErrorBox = [&](const ErrorBoxInfo&) { ++boxes; };
  std::vector<std::string> out;
  ForEachFileInTree(
      Root(), "*.jpg",
      [&](const std::string& p) {
        out.push_back(Relative(p));
        // On the first callback, b.jpg and the folder s are removed before the walk reaches them.
        if (out.size() == 1) {
          fs::remove(Abs("b.jpg"));
          fs::remove_all(Abs("s"));
        }
      },
      hooks, {});
  // The vanished file and the vanished folder are skipped, and no box is shown.
  EXPECT_EQ(out, (Names{"a.jpg", "c.jpg"}));
  EXPECT_EQ(boxes, 0);
}

TEST_F(ScanTree, AFailureOnOneFileShowsTheErrorBoxAndTheWalkGoesOn) {
  File("a.jpg");
  File("b.jpg");
  File("c.jpg");
  std::vector<ErrorBoxInfo> boxes;
  ScanHooks hooks;
  hooks.showErrorBox = [&](const ErrorBoxInfo& info) { boxes.push_back(info); };
  ErrorBoxInfo where;
  where.procedure = "PushButton3_Click";
  std::vector<std::string> out;
  ForEachFileInTree(
      Root(), "*.jpg",
      [&](const std::string& p) {
        // A failure raised inside the per-file callback is caught by the walk for that file alone.
        if (Relative(p) == "b.jpg") Raise(ErrorNumber::OutOfMemory);
        out.push_back(Relative(p));
      },
      hooks, where);
  EXPECT_EQ(out, (Names{"a.jpg", "c.jpg"}));
  ASSERT_EQ(boxes.size(), 1u);
  const std::string text = FormatErrorBox(boxes[0]);
  // The box text starts with the error message, followed by the location built from `where` and
  // the line reported by the walk.
  EXPECT_EQ(text.rfind("Out of memory\r\nin Lessbyte2021/08/31.Form1.PushButton3_Click at line 126\r\r", 0), 0u)
      << text;
  // The box carries the walk's own constant for the step that adds a file.
  EXPECT_EQ(boxes[0].line, kWalkLineAdd);
}

TEST_F(ScanTree, AnUnexpectedFailureInTheCollectorNamesItsOwnLocation) {
  Folder("a");
  Folder("b");
  std::vector<ErrorBoxInfo> boxes;
  ScanHooks hooks;
  hooks.showErrorBox = [&](const ErrorBoxInfo& info) { boxes.push_back(info); };
  hooks.list = [&](const std::string& folder, const FolderVisitor& visit) {
    // A non-library exception from the lister is also caught and reported.
    if (folder == Abs("a") + "/") throw std::bad_alloc();
    ListFolderPosix(folder, visit);
  };
  // The failing folder stays (only a refusal drops it); the scan goes on.
  EXPECT_EQ(Collect(hooks), (Names{"", "a/", "b/"}));
  ASSERT_EQ(boxes.size(), 1u);
  const std::string text = FormatErrorBox(boxes[0]);
  // The box names the collector and its own line, not the procedure of the caller.
  EXPECT_NE(text.find("Out of memory\r\nin Pellmont2021/08/31.AddFolder.GetSubDirectories2016 at line 110\r\r"),
            std::string::npos)
      << text;
}

TEST_F(ScanTree, YieldsBeforeEachFolderAndEachSubFolder) {
  Folder("a/aa");
  Folder("b");
  int yields = 0;
  // The handler is installed for this scope, so each yield call increments the counter.
  ScopedYieldHandler handler([&] { ++yields; });
  Collect();
  // Per listed folder (root, a, aa, b): 4; per sub-folder met (a, b, aa): 3;
  // per collected folder appended (a, b, aa; aa twice: once per level): 4.
  EXPECT_GE(yields, 8);
}

TEST_F(ScanTree, KeepsYieldingWhileAddingTheFilesOfABigFolder) {
  for (int i = 0; i < 300; ++i) File("f" + std::to_string(i) + ".txt");
  bool adding = false;
  int yieldsWhileAdding = 0;
  // Only yields after the first file has started to be added are counted.
  ScopedYieldHandler handler([&] { yieldsWhileAdding += adding ? 1 : 0; });
  // Each file takes a millisecond to add: the window must get turns in
  // between, not only once the whole folder is in.
  ForEachFileInTree(Root(), "*.*", [&](const std::string&) {
    adding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }, {}, {});
  // At least two turns are required while the 300 files are being added.
  EXPECT_GE(yieldsWhileAdding, 2);
}

TEST_F(ScanTree, ADeepChainOfFoldersIsScannedToTheBottom) {
  // 300 levels, one file at every 100th: each level is one more round of
  // the collector.
  std::string rel;
  std::vector<std::string> expected;
  // At depth 100, rel is "d/" repeated 100 times, and the expected file sits directly inside it.
  for (int depth = 1; depth <= 300; ++depth) {
    rel += "d/";
    if (depth % 100 == 0) expected.push_back(rel + "f.txt");
  }
  // All 300 levels are created in one call; only every hundredth level gets a file.
  fs::create_directories(dir_.path() / rel);
  for (const auto& f : expected) tvtest::WriteText(dir_.path() / f, "x");
  // The collector must finish without a depth limit and report the three files from the shallowest
  // to the deepest.
  EXPECT_EQ(Walk("*.txt"), expected);
}

TEST_F(ScanTree, StopsWhenAsked) {
  File("a.jpg");
  File("s/b.jpg");
  ScanHooks hooks;
  bool stop = false;
  // The scan polls this hook, which turns true as soon as the first file is reported.
  hooks.stopRequested = [&] { return stop; };
  std::vector<std::string> out;
  ForEachFileInTree(
      Root(), "*.jpg",
      [&](const std::string& p) {
        out.push_back(Relative(p));
        stop = true;
      },
      hooks, {});
  // The file in s/ is never reported once the stop is asked.
  EXPECT_EQ(out, Names{"a.jpg"});
}

TEST(GetSubDirectories2016, SearchesTheRootAndAMissingStartFolderGivesNothing) {
  std::vector<std::string> root{"/"};
  GetSubDirectories2016(root, false);
  // The real filesystem root is searched, and /tmp/ appears with a single separator.
  EXPECT_NE(std::find(root.begin(), root.end(), "/tmp/"), root.end());
  // Joining "/" with a name must never produce a doubled separator.
  EXPECT_EQ(std::count_if(root.begin(), root.end(), [](const std::string& f) { return f.find("//") != f.npos; }),
            0);

  tvtest::TempDir dir;
  std::vector<std::string> missing{dir.str() + "/nothing/"};
  GetSubDirectories2016(missing, true);
  // A missing start folder leaves the list as it was, with no error.
  EXPECT_EQ(missing, Names{dir.str() + "/nothing/"});
  // Listing a missing folder gives an empty result.
  EXPECT_TRUE(GetFilesInFolder(dir.str() + "/nothing", "*.*").empty());
}

}  // namespace
}  // namespace tv
