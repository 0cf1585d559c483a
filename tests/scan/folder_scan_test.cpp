#include "scan/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
  void File(const std::string& relative) {
    fs::create_directories((dir_.path() / relative).parent_path());
    tvtest::WriteText(dir_.path() / relative, "x");
  }
  void Folder(const std::string& relative) { fs::create_directories(dir_.path() / relative); }
  std::string Root() const { return dir_.str(); }
  std::string Abs(const std::string& relative) const { return (dir_.path() / relative).string(); }

  // Names as raw bytes, made with mkdir and open on the byte string (no
  // conversion on the way), parents first.
  void RawFolder(const std::string& relative) {
    ASSERT_EQ(::mkdir(Abs(relative).c_str(), 0700), 0) << relative;
  }
  void RawFile(const std::string& relative) {
    const int fd = ::open(Abs(relative).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << relative;
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
  }

  // The walk as trimvane-cli runs it (every name, told of what it passes
  // over), in the order it hands things on: "+path" for a file handed
  // over, "-path (reason)" for an entry passed over, "@path" for a link to
  // a folder.
  std::vector<std::string> ReportingWalk(const std::string& pattern, ScanHooks hooks = {}) {
    std::vector<std::string> out;
    hooks.everyName = true;
    hooks.passedOver = [&](const std::string& p, const std::string& why) {
      out.push_back("-" + Relative(p) + " (" + why + ")");
    };
    hooks.linkToFolder = [&](const std::string& p) { out.push_back("@" + Relative(p)); };
    ForEachFileInTree(Root(), pattern, [&](const std::string& p) { out.push_back("+" + Relative(p)); }, hooks, {});
    return out;
  }

  // The walk's result with the root's prefix removed.
  std::vector<std::string> Walk(const std::string& pattern, const ScanHooks& hooks = {}) {
    std::vector<std::string> out;
    ErrorBoxInfo where;
    where.procedure = "PushButton3_Click";
    ForEachFileInTree(Root(), pattern, [&](const std::string& p) { out.push_back(Relative(p)); }, hooks, where);
    return out;
  }
  std::vector<std::string> Collect(const ScanHooks& hooks = {}) {
    std::vector<std::string> folders{Root() + "/"};
    GetSubDirectories2016(folders, true, hooks);
    for (auto& f : folders) f = Relative(f);
    return folders;
  }
  std::string Relative(const std::string& p) const {
    const std::string prefix = Root() + "/";
    if (p.compare(0, prefix.size(), prefix) == 0) return p.substr(prefix.size());
    return p == prefix ? "" : "OUTSIDE:" + p;
  }

  tvtest::TempDir dir_;
};

using Names = std::vector<std::string>;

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

  EXPECT_EQ(Collect(), (Names{"", "sub1/", "sub2/", "sub3/", "sub1/deep/", "sub2/deeper/", "sub3/empty/",
                              "sub1/deep/deepest/"}));
  EXPECT_EQ(Walk(ExtensionPattern("jpg")), (Names{"a.JPG", "b.jpg", "sub1/x.jpg", "sub2/y.jpg", "sub1/deep/z.jpg",
                                                  "sub2/deeper/w.jpg", "sub1/deep/deepest/v.jpg"}));
  // "*" adds every file, also the one without an extension.
  EXPECT_EQ(Walk(ExtensionPattern("*")),
            (Names{"a.JPG", "b.jpg", "c.jpeg", "noext", "sub1/x.jpg", "sub2/y.jpg", "sub1/deep/z.jpg",
                   "sub2/deeper/w.jpg", "sub1/deep/deepest/v.jpg"}));
  EXPECT_EQ(Walk(ExtensionPattern("JPEG")), (Names{"c.jpeg"}));
  EXPECT_EQ(Walk(ExtensionPattern("txt")), Names{});
}

TEST_F(ScanTree, AcceptsTheChosenFolderWithATrailingSeparator) {
  File("a.gif");
  File("s/b.gif");
  std::vector<std::string> out;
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
  ForEachFileInTree(Abs(".config"), "*.*", [&](const std::string& p) { out.push_back(p); }, {}, {});
  EXPECT_EQ(out, (Names{Abs(".config/a.jpg")}));
}

// The window's rule: sub-folders whose names it could not show (control
// characters, bytes that are not UTF-8) are skipped with their subtree,
// and file names that are not UTF-8 are left out; "?" is an ordinary
// character. trimvane-cli's rule (everyName) takes every one of them.
TEST_F(ScanTree, FolderAndFileNamesUnderTheWindowRuleAndUnderEveryName) {
  const struct {
    std::string folder;  // made first when not empty
    std::string file;
    bool window;  // the window's walk finds the file
  } cases[] = {
      {"", "plain.jpg", true},
      {"", "q?.jpg", true},
      {"what?", "what?/a.jpg", true},
      {"Ünïcødé 日本", "Ünïcødé 日本/b.jpg", true},
      {"ctl\x01" "dir", "ctl\x01" "dir/c.jpg", false},
      {"tab\tdir", "tab\tdir/d.jpg", false},
      {"c1\xC2\x85" "dir", "c1\xC2\x85" "dir/e.jpg", false},  // U+0085, a C1 control
      {"del\x7F", "del\x7F/f.jpg", false},
      {"latin\xE9", "latin\xE9/g.jpg", false},
      {"latin\xE9/tief", "latin\xE9/tief/h.jpg", false},  // the whole subtree
      {"", "caf\xE9.jpg", false},
      {"", "name\x01with\x1F" "controls.jpg", true},  // files keep control characters
  };
  Names window, every;
  for (const auto& c : cases) {
    if (!c.folder.empty()) RawFolder(c.folder);
    RawFile(c.file);
    every.push_back("+" + c.file);
    if (c.window) window.push_back(c.file);
  }
  const auto sorted = [](Names names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(sorted(Walk("*.jpg")), sorted(window));
  // Nothing is passed over: every file is handed on.
  EXPECT_EQ(sorted(ReportingWalk("*.jpg")), sorted(every));
  // Asked, the window's rule says what it passes over.
  ScanHooks asked;
  Names passed;
  asked.passedOver = [&](const std::string& p, const std::string& why) { passed.push_back(Relative(p) + ": " + why); };
  Walk("*.jpg", asked);
  EXPECT_EQ(sorted(passed),
            sorted({"caf\xE9.jpg: a file name that is not UTF-8",
                    "c1\xC2\x85" "dir: a folder name with control characters or bytes that are not UTF-8",
                    "ctl\x01" "dir: a folder name with control characters or bytes that are not UTF-8",
                    "del\x7F: a folder name with control characters or bytes that are not UTF-8",
                    "latin\xE9: a folder name with control characters or bytes that are not UTF-8",
                    "tab\tdir: a folder name with control characters or bytes that are not UTF-8"}));
  // The lister gives the bytes as they are with everyName.
  ScanHooks everyName;
  everyName.everyName = true;
  EXPECT_EQ(GetFilesInFolder(Root(), "caf*", everyName), Names{"caf\xE9.jpg"});
  EXPECT_EQ(GetFilesInFolder(Root(), "caf*"), Names{});
}

TEST(HasUnusualChars, FlagsControlsAndNonUtf8ButNotQuestionMarks) {
  struct Case {
    std::string text;
    bool unusual;
  };
  const Case cases[] = {
      {"plain name", false},     {"Ünïcødé 日本 ✓", false}, {"tab\there", true},  {"x\x1F", true},
      {" ~!#$%&'()[]{}", false}, {"del\x7F", true},        {"c1\xC2\x80", true}, {"c1\xC2\x9F", true},
      {"nbsp\xC2\xA0", false},   {"why?", false},          {"??", false},       {"\xFF", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasUnusualChars(c.text), c.unusual) << c.text;
}

// Everything a user might miss is told of, with why, where its folder's
// listing has it between the files handed over. Files the pattern leaves
// out are not told of.
TEST_F(ScanTree, TellsOfWhatItPassesOverInListingOrder) {
  File("a.jpg");
  File("b.jpg");
  File(".hidden.jpg");
  File(".hidden.txt");
  File("notes.txt");
  File("~lock.jpg");
  File(".git/x.jpg");
  File("out/r.jpg");
  File("sub/c.jpg");
  File("sub/.h.jpg");
  ASSERT_EQ(::mkfifo(Abs("pipe.jpg").c_str(), 0600), 0);
  fs::create_symlink(dir_.path() / "missing.jpg", dir_.path() / "dangling.jpg");
  fs::create_symlink("/dev/null", dir_.path() / "null.jpg");
  fs::create_directory_symlink(dir_.path() / "sub", dir_.path() / "link");
  // A socket, when the temporary folder's path fits a socket address.
  sockaddr_un address{};
  const std::string socketPath = Abs("sock.jpg");
  const bool withSocket = socketPath.size() < sizeof address.sun_path;
  const int sock = withSocket ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  if (withSocket) {
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  struct stat out {};
  ASSERT_EQ(::stat(Abs("out").c_str(), &out), 0);
  ScanHooks hooks;
  hooks.leaveOut.push_back({out.st_dev, out.st_ino, "the output folder of this run"});

  Names expected = {"-.git (a hidden folder)",
                    "-.hidden.jpg (a hidden file)",
                    "+a.jpg",
                    "+b.jpg",
                    "-dangling.jpg (a link that leads nowhere)",
                    "@link",
                    "-null.jpg (a link to a device)",
                    "-out (the output folder of this run)",
                    "-pipe.jpg (a FIFO)",
                    "-sock.jpg (a socket)",
                    "-~lock.jpg (a name beginning with \"~\", taken for a temporary or lock file)",
                    "-sub/.h.jpg (a hidden file)",
                    "+sub/c.jpg"};
  if (!withSocket) expected.erase(std::find(expected.begin(), expected.end(), "-sock.jpg (a socket)"));
  EXPECT_EQ(ReportingWalk("*.jpg", hooks), expected);
  if (sock >= 0) ::close(sock);
  // The window's walk of the same tree: the same files as ever, the output
  // folder included (the window leaves nothing out).
  EXPECT_EQ(Walk("*.jpg"), (Names{"a.jpg", "b.jpg", "out/r.jpg", "sub/c.jpg"}));
}

// The left-out folder is known by identity, whatever path leads to it; a
// folder given to the scan is searched even when it is the one left out.
TEST_F(ScanTree, ALeftOutFolderIsKnownByIdentityAndSearchedWhenGiven) {
  File("in/a.jpg");
  File("in/deep/out/r.jpg");
  File("in/deep/s.jpg");
  struct stat out {};
  ASSERT_EQ(::stat((Abs("in") + "/./deep//out/").c_str(), &out), 0);
  ScanHooks hooks;
  hooks.everyName = true;
  hooks.leaveOut.push_back({out.st_dev, out.st_ino, "left out"});
  Names told;
  hooks.passedOver = [&](const std::string& p, const std::string& why) { told.push_back(Relative(p) + ": " + why); };
  std::vector<std::string> found;
  ForEachFileInTree(Abs("in"), "*.*", [&](const std::string& p) { found.push_back(Relative(p)); }, hooks, {});
  EXPECT_EQ(found, (Names{"in/a.jpg", "in/deep/s.jpg"}));
  EXPECT_EQ(told, Names{"in/deep/out: left out"});

  found.clear();
  told.clear();
  ForEachFileInTree(Abs("in/deep/out"), "*.*", [&](const std::string& p) { found.push_back(Relative(p)); }, hooks,
                    {});
  EXPECT_EQ(found, Names{"in/deep/out/r.jpg"});
  EXPECT_EQ(told, Names{});
}

// A refused sub-folder is told of where its parent lists it; a folder that
// vanished is not missed; a folder whose listing broke off is told of once
// (the collector and the file lister both fail on it).
TEST_F(ScanTree, TellsOfFoldersItCouldNotList) {
  File("a.jpg");
  File("broken/b.jpg");
  File("gone/g.jpg");
  File("locked/l.jpg");
  File("z.jpg");
  ScanHooks hooks;
  hooks.list = [&](const std::string& folder, const FolderVisitor& visit) {
    if (folder == Abs("locked") + "/") Raise(ErrorNumber::PermissionDenied);
    if (folder == Abs("broken") + "/") Raise(ErrorNumber::DeviceIoError);
    if (folder == Abs("gone") + "/") fs::remove_all(folder);
    ListFolderPosix(folder, visit);
  };
  int boxes = 0;
  hooks.showErrorBox = [&](const ErrorBoxInfo&) { ++boxes; };
  EXPECT_EQ(ReportingWalk("*.jpg", hooks), (Names{"+a.jpg", "-broken (a folder that could not be listed: Device I/O error)",
                                                  "-locked (a folder that could not be listed: Permission denied)",
                                                  "+z.jpg"}));
  EXPECT_EQ(boxes, 0);

  // The folder given, refused: told of, nothing else.
  ScanHooks refused;
  refused.list = [&](const std::string&, const FolderVisitor&) { Raise(ErrorNumber::PermissionDenied); };
  Names told;
  refused.passedOver = [&](const std::string& p, const std::string& why) { told.push_back(p + ": " + why); };
  ForEachFileInTree(Root(), "*.*", [&](const std::string& p) { told.push_back("added " + p); }, refused, {});
  EXPECT_EQ(told, Names{Root() + ": a folder that could not be listed: Permission denied"});
}

// A hidden folder given to the scan gives its own files; its sub-folders
// are not searched, and a reporting walk says so for each.
TEST_F(ScanTree, AHiddenChosenFolderTellsOfTheSubFoldersItDoesNotSearch) {
  File(".config/a.jpg");
  File(".config/sub/b.jpg");
  File(".config/.h/c.jpg");
  Names steps;
  ScanHooks hooks;
  hooks.everyName = true;
  hooks.passedOver = [&](const std::string& p, const std::string& why) { steps.push_back("-" + Relative(p) + " (" + why + ")"); };
  ForEachFileInTree(Abs(".config"), "*.*", [&](const std::string& p) { steps.push_back("+" + Relative(p)); }, hooks,
                    {});
  EXPECT_EQ(steps, (Names{"-.config/.h (a hidden folder)", "+.config/a.jpg",
                          "-.config/sub (in a hidden folder, whose sub-folders are not searched)"}));
}

// Removes a tree however deep, through folder descriptors (a path of 4096
// bytes or more cannot be named whole).
void RemoveTreeAt(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* dir = ::fdopendir(fd)) {
      std::vector<std::string> names;
      while (const dirent* e = ::readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      for (const auto& n : names)
        if (::unlinkat(::dirfd(dir), n.c_str(), 0) != 0) RemoveTreeAt(::dirfd(dir), n.c_str());
      ::closedir(dir);
    } else {
      ::close(fd);
    }
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// A folder whose path reaches 4096 bytes cannot be searched: the walk
// says so once, where its parent lists it, and goes on.
TEST_F(ScanTree, TellsOfAFolderWhosePathIsTooLongToSearch) {
  File("top.jpg");
  const std::string levelName(200, 'd');
  int fd = ::open(Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Each level holds the next level's folder and a file; the folder comes
  // first in the listing. Made through descriptors: the deep paths cannot
  // be named whole.
  Names expected{"+top.jpg"};
  std::string path = Root();
  for (int depth = 0; depth < 24; ++depth) {
    ASSERT_EQ(::mkdirat(fd, levelName.c_str(), 0700), 0);
    const int sub = ::openat(fd, levelName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(sub, 0);
    ::close(fd);
    fd = sub;
    const int file = ::openat(fd, "f.jpg", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::close(file);
    path += "/" + levelName;
    // Collected as path + "/": searched only below 4096 bytes.
    if (path.size() + 1 >= kMaxScanPath) {
      expected.insert(expected.end() - 1, "-" + Relative(path) + " (a path of 4096 bytes or more, too long to search)");
      break;
    }
    const std::string filePath = path + "/f.jpg";
    expected.push_back(filePath.size() < kMaxScanPath ? "+" + Relative(filePath)
                                                      : "-" + Relative(filePath) + " (a path too long to open)");
  }
  ::close(fd);
  const Names steps = ReportingWalk("*.jpg");
  const Names window = Walk("*.jpg");
  const int root = ::open(Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  RemoveTreeAt(root, levelName.c_str());
  ::close(root);
  ASSERT_GT(expected.size(), 10u);
  EXPECT_EQ(steps, expected);
  // The window's walk hands over the same files, without a word.
  Names handed;
  for (const auto& step : expected)
    if (step[0] == '+') handed.push_back(step.substr(1));
  EXPECT_EQ(window, handed);
}

TEST_F(ScanTree, FollowsLinkedFoldersOnceAndEndsLinkLoops) {
  File("a/one.jpg");
  File("a/b/two.jpg");
  File("other/three.jpg");
  fs::create_directory_symlink(dir_.path(), dir_.path() / "a" / "loop");   // back to the root
  fs::create_directory_symlink("..", dir_.path() / "a" / "b" / "up");      // back to a
  fs::create_directory_symlink(dir_.path() / "other", dir_.path() / "z");  // a second way in
  fs::create_directory_symlink(dir_.path() / "missing", dir_.path() / "dangling");

  EXPECT_EQ(Walk("*.jpg"), (Names{"a/one.jpg", "other/three.jpg", "a/b/two.jpg"}));
}

TEST_F(ScanTree, ARefusedFolderIsDroppedWithItsFilesWhileTheRestGoesOn) {
  File("a/a.jpg");
  File("locked/l.jpg");
  File("locked/inner/i.jpg");
  File("z/z.jpg");
  ScanHooks hooks;
  hooks.list = [&](const std::string& folder, const FolderVisitor& visit) {
    if (folder == Abs("locked") + "/") Raise(ErrorNumber::PermissionDenied);
    ListFolderPosix(folder, visit);
  };
  int boxes = 0;
  hooks.showErrorBox = [&](const ErrorBoxInfo&) { ++boxes; };
  EXPECT_EQ(Collect(hooks), (Names{"", "a/", "z/"}));
  EXPECT_EQ(Walk("*.jpg", hooks), (Names{"a/a.jpg", "z/z.jpg"}));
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
    if (folder == Abs("gone") + "/") fs::remove_all(folder);
    ListFolderPosix(folder, visit);
  };
  EXPECT_EQ(Walk("*.jpg", hooks), (Names{"a/a.jpg", "z/z.jpg"}));
}

TEST_F(ScanTree, AFolderWithoutReadPermissionIsDropped) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "running as root, which may read any folder; the refusal is covered by the injected lister";
  File("a/a.jpg");
  File("locked/l.jpg");
  File("locked/inner/i.jpg");
  ASSERT_EQ(::chmod(Abs("locked").c_str(), 0300), 0);  // may enter, may not list
  EXPECT_EQ(Walk("*.jpg"), (Names{"a/a.jpg"}));
  ::chmod(Abs("locked").c_str(), 0700);
}

TEST_F(ScanTree, AnOtherListingFailureKeepsTheFolderAndWhatWasFound) {
  File("top.jpg");
  File("a/a.jpg");
  File("b/b.jpg");
  ScanHooks hooks;
  hooks.list = [&](const std::string& folder, const FolderVisitor& visit) {
    if (folder == Root() + "/") {
      visit({"a", true});
      Raise(ErrorNumber::DeviceIoError);  // the read broke off after "a"
    }
    ListFolderPosix(folder, visit);
  };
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
        if (out.size() == 1) {
          fs::remove(Abs("b.jpg"));
          fs::remove_all(Abs("s"));
        }
      },
      hooks, {});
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
        if (Relative(p) == "b.jpg") Raise(ErrorNumber::OutOfMemory);
        out.push_back(Relative(p));
      },
      hooks, where);
  EXPECT_EQ(out, (Names{"a.jpg", "c.jpg"}));
  ASSERT_EQ(boxes.size(), 1u);
  const std::string text = FormatErrorBox(boxes[0]);
  EXPECT_EQ(text.rfind("Out of memory\r\nin Lessbyte2021/08/31.Form1.PushButton3_Click at line 126\r\r", 0), 0u)
      << text;
  EXPECT_EQ(boxes[0].line, kWalkLineAdd);
}

TEST_F(ScanTree, AnUnexpectedFailureInTheCollectorNamesItsOwnLocation) {
  Folder("a");
  Folder("b");
  std::vector<ErrorBoxInfo> boxes;
  ScanHooks hooks;
  hooks.showErrorBox = [&](const ErrorBoxInfo& info) { boxes.push_back(info); };
  hooks.list = [&](const std::string& folder, const FolderVisitor& visit) {
    if (folder == Abs("a") + "/") throw std::bad_alloc();
    ListFolderPosix(folder, visit);
  };
  // The failing folder stays (only a refusal drops it); the scan goes on.
  EXPECT_EQ(Collect(hooks), (Names{"", "a/", "b/"}));
  ASSERT_EQ(boxes.size(), 1u);
  const std::string text = FormatErrorBox(boxes[0]);
  EXPECT_NE(text.find("Out of memory\r\nin Pellmont2021/08/31.AddFolder.GetSubDirectories2016 at line 110\r\r"),
            std::string::npos)
      << text;
}

TEST_F(ScanTree, YieldsBeforeEachFolderAndEachSubFolder) {
  Folder("a/aa");
  Folder("b");
  int yields = 0;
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
  ScopedYieldHandler handler([&] { yieldsWhileAdding += adding ? 1 : 0; });
  // Each file takes a millisecond to add: the window must get turns in
  // between, not only once the whole folder is in.
  ForEachFileInTree(Root(), "*.*", [&](const std::string&) {
    adding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }, {}, {});
  EXPECT_GE(yieldsWhileAdding, 2);
}

TEST_F(ScanTree, ADeepChainOfFoldersIsScannedToTheBottom) {
  // 300 levels, one file at every 100th: each level is one more round of
  // the collector.
  std::string rel;
  std::vector<std::string> expected;
  for (int depth = 1; depth <= 300; ++depth) {
    rel += "d/";
    if (depth % 100 == 0) expected.push_back(rel + "f.txt");
  }
  fs::create_directories(dir_.path() / rel);
  for (const auto& f : expected) tvtest::WriteText(dir_.path() / f, "x");
  EXPECT_EQ(Walk("*.txt"), expected);
}

TEST_F(ScanTree, StopsWhenAsked) {
  File("a.jpg");
  File("s/b.jpg");
  ScanHooks hooks;
  bool stop = false;
  hooks.stopRequested = [&] { return stop; };
  std::vector<std::string> out;
  ForEachFileInTree(
      Root(), "*.jpg",
      [&](const std::string& p) {
        out.push_back(Relative(p));
        stop = true;
      },
      hooks, {});
  EXPECT_EQ(out, Names{"a.jpg"});
}

TEST(GetSubDirectories2016, SearchesTheRootAndAMissingStartFolderGivesNothing) {
  std::vector<std::string> root{"/"};
  GetSubDirectories2016(root, false);
  EXPECT_NE(std::find(root.begin(), root.end(), "/tmp/"), root.end());
  EXPECT_EQ(std::count_if(root.begin(), root.end(), [](const std::string& f) { return f.find("//") != f.npos; }),
            0);

  tvtest::TempDir dir;
  std::vector<std::string> missing{dir.str() + "/nothing/"};
  GetSubDirectories2016(missing, true);
  EXPECT_EQ(missing, Names{dir.str() + "/nothing/"});
  EXPECT_TRUE(GetFilesInFolder(dir.str() + "/nothing", "*.*").empty());
}

}  // namespace
}  // namespace tv
