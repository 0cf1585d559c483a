// trimvane-cli's lists and reports for scripts: --files-from (lines, NUL
// names, standard input, folders in the list), --tree-root for named
// files, --json-lines, --quiet and --dry-run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "jpeg_fixtures.h"
#include "run_program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using tvtest::ProgramResult;

ProgramResult Cli(std::vector<std::string> args, const fs::path& input = {}) {
  args.insert(args.begin(), TV_CLI_PROGRAM);
  return tvtest::RunProgram(args, input);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Every file below dir (relative path -> bytes).
std::map<std::string, std::vector<std::uint8_t>> Tree(const fs::path& dir) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = tvtest::ReadAll(e.path());
  return files;
}

class CliLists : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "pics" / "sub" / "deeper");
    // Names with a space and a newline: a line list cannot carry the
    // last, a NUL list can.
    for (const char* name : {"a.jpg", "sub/b c.jpg", "sub/deeper/d.jpg"})
      tvtest::WriteJpeg(dir_ / "pics" / name, tvtest::MakeGradient(40, 30, 3), 95);
    tvtest::WriteJpeg(dir_ / "pics" / "sub" / "new\nline.jpg", tvtest::MakeGradient(30, 20, 3), 95);
  }
  fs::path Pic(const std::string& name) const { return dir_ / "pics" / name; }
  fs::path MakeOut(const std::string& name) const {
    fs::create_directory(dir_ / name);
    return dir_ / name;
  }

  tvtest::TempDir dir_;
};

// The same files named on the command line, in a line list, in a NUL list
// and on standard input give the same results; a folder in the list is
// scanned as a folder PATH is.
TEST_F(CliLists, FilesFromAddsFilesAsIfNamed) {
  const std::vector<fs::path> files = {Pic("a.jpg"), Pic("sub/b c.jpg"), Pic("sub/new\nline.jpg")};
  std::string lines, nul;
  for (std::size_t i = 0; i < 2; ++i) lines += files[i].string() + "\n";
  for (const fs::path& f : files) nul += f.string() + std::string(1, '\0');
  tvtest::WriteText(dir_ / "list.txt", lines);
  tvtest::WriteText(dir_ / "list.nul", nul);

  const fs::path named = MakeOut("named");
  std::vector<std::string> args = {"-o", named.string()};
  for (const fs::path& f : files) args.push_back(f.string());
  ASSERT_EQ(Cli(args).exitCode, 0);

  const fs::path byLines = MakeOut("lines");
  // The third name goes on the command line: a line list cannot hold it.
  ProgramResult r = Cli({"-o", byLines.string(), "--files-from", (dir_ / "list.txt").string(), files[2].string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Tree(byLines) == Tree(named));

  const fs::path byNul = MakeOut("nul");
  r = Cli({"-o", byNul.string(), "-0", "--files-from", (dir_ / "list.nul").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Tree(byNul) == Tree(named));
  EXPECT_TRUE(Contains(r.out, "total: 3 reduced")) << r.out;

  const fs::path byStdin = MakeOut("stdin");
  r = Cli({"-o", byStdin.string(), "--null", "--files-from=-"}, dir_ / "list.nul");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Tree(byStdin) == Tree(named));

  // A folder in the list stands for its tree.
  tvtest::WriteText(dir_ / "folders.txt", Pic("sub").string() + "\n");
  const fs::path scanned = MakeOut("scanned");
  r = Cli({"-o", scanned.string(), "--files-from", (dir_ / "folders.txt").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "total: 3 reduced")) << r.out;

  // A list that cannot be read is the command line's fault.
  r = Cli({"-o", scanned.string(), "--files-from", (dir_ / "missing.txt").string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(Contains(r.err, "cannot read the list " + (dir_ / "missing.txt").string())) << r.err;
}

// Named files below --tree-root go to their sub-folder of the output
// folder, exactly as a scan of the root places them; a file outside the
// root goes to the top.
TEST_F(CliLists, TreeRootKeepsTheSubFoldersOfNamedFiles) {
  const fs::path scanned = MakeOut("scanned");
  ASSERT_EQ(Cli({"-o", scanned.string(), "--keep-tree", (dir_ / "pics").string()}).exitCode, 0);
  const fs::path named = MakeOut("named");
  tvtest::WriteJpeg(dir_ / "outside.jpg", tvtest::MakeGradient(20, 20, 3), 95);
  std::string list;
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "pics"))
    if (e.is_regular_file()) list += e.path().string() + std::string(1, '\0');
  tvtest::WriteText(dir_ / "list", list);
  // The root spelled with "./" parts and a trailing slash still holds them.
  const std::string root = (dir_ / "." / "pics").string() + "/";
  ProgramResult r = Cli({"-o", named.string(), "--tree-root", root, "-0", "--files-from", (dir_ / "list").string(),
                         (dir_ / "outside.jpg").string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  auto got = Tree(named);
  ASSERT_EQ(got.count("outside.jpg"), 1u);
  got.erase("outside.jpg");
  EXPECT_TRUE(got == Tree(scanned));
  EXPECT_EQ(got.count("sub/deeper/d.jpg"), 1u);
}

// --json-lines: one object per file, then the total; the total equals the
// --json report's, and its file objects are the --json report's.
TEST_F(CliLists, JsonLinesGiveEachFileThenTheTotal) {
  tvtest::WriteText(Pic("broken.jpg"), "not a picture");
  tvtest::WriteText(Pic("notes.txt"), "skipped");
  const fs::path out = MakeOut("out");
  const ProgramResult json = Cli({"-j", "1", "--json", "-o", out.string(), (dir_ / "pics").string()});
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const ProgramResult lines = Cli({"-j", jobs, "--json-lines", "-o", out.string(), (dir_ / "pics").string()});
    EXPECT_EQ(lines.exitCode, 1) << "the broken file fails";
    std::vector<std::string> each = Lines(lines.out);
    ASSERT_EQ(each.size(), 7u) << lines.out;
    const std::string total = each.back();
    each.pop_back();
    EXPECT_EQ(total.rfind("{\"total\": {", 0), 0u) << total;
    const std::size_t at = json.out.find("\"total\": {");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(total, "{" + json.out.substr(at, json.out.find('}', at) + 1 - at) + "}");
    for (const std::string& object : each) {
      EXPECT_EQ(object.front(), '{');
      EXPECT_EQ(object.back(), '}');
      EXPECT_TRUE(Contains(json.out, object)) << object;
    }
  }
}

// --quiet: only the failed files and the total; no "Done.".
TEST_F(CliLists, QuietShowsOnlyFailuresAndTheTotal) {
  tvtest::WriteText(Pic("broken.jpg"), "not a picture");
  const fs::path out = MakeOut("out");
  const ProgramResult r = Cli({"--quiet", "-o", out.string(), (dir_ / "pics").string()});
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0].rfind("FAILED  jpg  " + Pic("broken.jpg").string(), 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("total: 4 reduced, 0 skipped, 1 failed;", 0), 0u) << lines[1];
  EXPECT_FALSE(Contains(r.err, "Done.")) << r.err;
  EXPECT_EQ(Tree(out).size(), 4u);
}

// --dry-run reduces every file and reports what a real run reports (the
// same statuses and sizes), but writes nothing: no result, no sub-folder,
// no original changed, in each way results are saved.
TEST_F(CliLists, DryRunReportsTheRealRunsSizesAndWritesNothing) {
  tvtest::WriteText(Pic("broken.jpg"), "not a picture");
  // Already small: with --never-larger its result is not kept.
  tvtest::WriteJpeg(Pic("sub/tiny.jpg"), tvtest::MakeGradient(8, 8, 3), 10);
  const std::vector<std::vector<std::string>> modes = {
      {"-o", "OUT", "--keep-tree"}, {"-o", "OUT", "--never-larger"}, {"--in-place", "--keep-times"}};
  for (const std::vector<std::string>& mode : modes) {
    SCOPED_TRACE(mode[0] + " " + mode.back());
    const auto sources = Tree(dir_ / "pics");
    const fs::path dryOut = dir_ / "dry-out";
    fs::remove_all(dryOut);
    fs::create_directory(dryOut);
    std::vector<std::string> args = {"-j", "1", "--json-lines"};
    for (const std::string& a : mode) args.push_back(a == "OUT" ? dryOut.string() : a);
    std::vector<std::string> dryArgs = args;
    dryArgs.insert(dryArgs.begin(), "--dry-run");
    dryArgs.push_back((dir_ / "pics").string());
    const ProgramResult dry = Cli(dryArgs);
    EXPECT_EQ(dry.exitCode, 1) << "the broken file fails: " << dry.err;
    EXPECT_TRUE(fs::is_empty(dryOut)) << "nothing is written to the chosen folder";
    EXPECT_EQ(Tree(dir_ / "pics"), sources) << "no original is changed";
    const std::vector<std::string> dryLines = Lines(dry.out);
    ASSERT_FALSE(dryLines.empty());
    EXPECT_TRUE(Contains(dryLines.back(), "\"dry_run\": true")) << dryLines.back();

    // The real run, on a copy of the pictures at the same path.
    const fs::path realOut = dir_ / "real-out";
    fs::remove_all(realOut);
    fs::create_directory(realOut);
    fs::copy(dir_ / "pics", dir_ / "pics-copy", fs::copy_options::recursive);
    std::vector<std::string> realArgs;
    for (const std::string& a : args) realArgs.push_back(a == dryOut.string() ? realOut.string() : a);
    realArgs.push_back((dir_ / "pics").string());
    const ProgramResult real = Cli(realArgs);
    std::vector<std::string> realLines = Lines(real.out);
    ASSERT_EQ(realLines.size(), dryLines.size()) << real.out;
    for (std::size_t i = 0; i + 1 < dryLines.size(); ++i) {
      std::string expected = realLines[i];
      if (!mode.empty() && mode[0] == "-o") {
        const std::size_t at = expected.find(realOut.string());
        if (at != std::string::npos) expected.replace(at, realOut.string().size(), dryOut.string());
      }
      EXPECT_EQ(dryLines[i], expected);
    }
    EXPECT_EQ(dryLines.back(), realLines.back().substr(0, realLines.back().size() - 1) + ", \"dry_run\": true}");
    // Put the originals back for the next mode.
    fs::remove_all(dir_ / "pics");
    fs::rename(dir_ / "pics-copy", dir_ / "pics");
  }
}

}  // namespace
