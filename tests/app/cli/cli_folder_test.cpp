// trimvane-cli with folders as PATH: the tree is expanded by the same scan
// as the window's "Add All Image File(s) In Folder".

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out;
};

// Runs the program directly (no shell), stdout and stderr to files. One
// worker, so the report lines come in list order, which is the scan's.
Result RunCli(std::vector<std::string> args, const tvtest::TempDir& tmp) {
  args.insert(args.begin(), {TRIMVANE_CLI, "-j", "1"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string outPath = tmp.str() + "/stdout.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  Result r;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(outPath);
  std::stringstream ss;
  ss << in.rdbuf();
  r.out = ss.str();
  return r;
}

// Positions of each text in the output, which must appear in this order.
void ExpectInOrder(const std::string& out, const std::vector<std::string>& texts) {
  std::size_t at = 0;
  for (const auto& t : texts) {
    const std::size_t pos = out.find(t, at);
    ASSERT_NE(pos, std::string::npos) << "missing or out of order: " << t << "\n" << out;
    at = pos + t.size();
  }
}

TEST(CliFolders, AFolderAddsItsTreeBreadthFirstFilteredByTheExtension) {
  tvtest::TempDir tmp;
  const fs::path in = tmp.path() / "in";
  fs::create_directories(in / "b" / "deep");
  fs::create_directories(in / "a");
  fs::create_directories(tmp.path() / "out");
  for (const char* f : {"z.TXT", "a/m.txt", "b/deep/q.txt", "b/n.txt", "~skip.txt", ".hidden.txt", "note.md"})
    tvtest::WriteText(in / f, "text");
  const std::string root = in.string() + "/";

  // Text files are passed over by the run, so the report lists every item;
  // the hidden file and the "~" file are listed where the scan met them,
  // skipped with the reason the scan gave.
  const std::string hidden = root + ".hidden.txt  (a hidden file)\n";
  const std::string tilde = root + "~skip.txt  (a name beginning with \"~\", taken for a temporary or lock file)\n";
  Result all = RunCli({"-o", (tmp.path() / "out").string(), in.string()}, tmp);
  EXPECT_EQ(all.status, 0) << all.out;
  ExpectInOrder(all.out, {"skipped -    " + hidden, root + "note.md", root + "z.TXT", "skipped -    " + tilde,
                          root + "a/m.txt", root + "b/n.txt", root + "b/deep/q.txt"});
  EXPECT_NE(all.out.find("total: 0 reduced, 7 skipped, 0 failed"), std::string::npos) << all.out;

  Result txt = RunCli({"-o", (tmp.path() / "out").string(), "--ext", "txt", in.string() + "/"}, tmp);
  EXPECT_EQ(txt.status, 0) << txt.out;
  ExpectInOrder(txt.out, {hidden, root + "z.TXT", tilde, root + "a/m.txt", root + "b/n.txt", root + "b/deep/q.txt"});
  // What the pattern leaves out is the user's own filter: not reported.
  EXPECT_EQ(txt.out.find("note.md"), std::string::npos);

  // Files named on the command line stay as given, mixed with folders.
  Result mixed = RunCli({"-o", (tmp.path() / "out").string(), "-e", "md", (in / "z.TXT").string(), in.string()}, tmp);
  ExpectInOrder(mixed.out, {root + "z.TXT", root + "note.md"});
}

TEST(CliFolders, AnEmptyPatternIsAUsageError) {
  tvtest::TempDir tmp;
  EXPECT_EQ(RunCli({"-o", tmp.str(), "-e", "", tmp.str()}, tmp).status, 2);
  EXPECT_EQ(RunCli({"-o", tmp.str(), tmp.str(), "-e"}, tmp).status, 2);
}

}  // namespace
