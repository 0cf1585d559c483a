// trimvane-cli as a program: usage errors, exit codes, the report lines,
// --json, and the bad input a user can give it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "jpeg_fixtures.h"
#include "run_program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using tvtest::ProgramResult;

// Expected on stderr when -o names a folder that does not exist; that case exits with 1, not the
// usage status 2.
const char* const kFolderMissing = "Folder does not exist. Please select another folder.";

// Takes args by value and puts the program path in front as argv[0], so the caller's list is left
// as it was; returns the exit code with the captured stdout and stderr.
ProgramResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), TV_CLI_PROGRAM);
  return tvtest::RunProgram(args);
}

// Most checks look for a part of the output rather than all of it, because sizes and temporary
// paths change from run to run.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets its own TempDir with empty in/ and out/ folders; several tests check that out/
// stays empty to show that nothing was written.
class CliTest : public ::testing::Test {
 protected:
  // SetUp runs after dir_ is constructed, so both folders exist before any test body runs.
  void SetUp() override {
    fs::create_directory(dir_ / "in");
    fs::create_directory(dir_ / "out");
  }
  std::string In(const std::string& name) const { return (dir_ / "in" / name).string(); }
  std::string Out(const std::string& name) const { return (dir_ / "out" / name).string(); }
  std::string OutDir() const { return (dir_ / "out").string(); }
  // The height is size*3/4 in integer division with 3 components at quality 95, e.g. the default
  // 64 gives 64x48 and 200 gives 200x150.
  void MakeJpeg(const std::string& path, int size = 64) const {
    tvtest::WriteJpeg(path, tvtest::MakeGradient(size, size * 3 / 4, 3), 95);
  }

  tvtest::TempDir dir_;
};

// A usage error is one line saying what is wrong and a pointer to --help,
// on stderr, with status 2; nothing is written.
TEST_F(CliTest, UsageErrorsAreOneLineAndAPointerToHelp) {
  // a.jpg exists, so every error below comes from the arguments and not from a missing source.
  MakeJpeg(In("a.jpg"));
  // A plain file to pass where the output folder should be.
  tvtest::WriteText(dir_ / "file", "not a folder");
  const std::string file = (dir_ / "file").string();
  const struct {
    std::vector<std::string> args;
    std::string says;  // the line after "trimvane-cli: "
  } cases[] = {
      {{}, "choose one of -o DIR (save to a folder) and --in-place (save beside the originals)"},
      {{In("a.jpg")}, "choose one of -o DIR (save to a folder) and --in-place (save beside the originals)"},
      {{"-o", OutDir(), "--in-place", In("a.jpg")},
       "choose one of -o DIR (save to a folder) and --in-place (save beside the originals)"},
      {{"-o"}, "option -o needs a value"},
      {{"--output"}, "option --output needs a value"},
      {{"-o", OutDir(), "-q", "0", In("a.jpg")}, "quality must be a whole number from 1 to 100"},
      {{"-o", OutDir(), "--quality=101", In("a.jpg")}, "quality must be a whole number from 1 to 100"},
      {{"-o", OutDir(), "-q7x", In("a.jpg")}, "quality must be a whole number from 1 to 100"},
      {{"-o", OutDir(), "-q"}, "option -q needs a value"},
      {{"-o", OutDir(), "--bogus", In("a.jpg")}, "unknown option --bogus (use -- before paths that begin with a dash)"},
      {{"-o", OutDir(), "--bogus=1", In("a.jpg")},
       "unknown option --bogus (use -- before paths that begin with a dash)"},
      {{"-o", OutDir(), "-x", In("a.jpg")}, "unknown option -x (use -- before paths that begin with a dash)"},
      {{"-o", OutDir(), "--json=yes", In("a.jpg")}, "option --json takes no value"},
      {{"-o", file, In("a.jpg")}, "the output folder " + file + " is not a folder"},
      {{"-o", OutDir(), "-"}, "'-' is not a file to reduce (use --files-from - to read names from standard input)"},
      {{"-o", OutDir(), "--", "-"},
       "'-' is not a file to reduce (use --files-from - to read names from standard input)"},
      {{"-o", OutDir(), "-0", In("a.jpg")}, "option -0 (--null) needs --files-from FILE"},
  };
  // Every case must exit with 2, print exactly the prefixed message and the help line on stderr,
  // and print nothing on stdout.
  for (const auto& c : cases) {
    std::string shown;
    // Joins the arguments with spaces so a failing case names its command line in the trace.
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    ProgramResult r = Cli(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "trimvane-cli: " + c.says + "\nTry 'trimvane-cli --help' for more information.\n");
    EXPECT_EQ(r.out, "");
  }
  // Checked once after all cases: none of them wrote a result.
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

// Values in every GNU spelling give the same run; options may follow the
// paths; "--" ends the options, so a file named like an option is a file.
TEST_F(CliTest, OptionValuesInEveryGnuSpellingGiveTheSameRun) {
  // The sources are 96x72 and 80x60; the second name begins with a dash, so it can only be given
  // after "--".
  MakeJpeg(In("a.jpg"), 96);
  MakeJpeg(In("-b.jpg"), 80);
  // A, B and OUT are placeholders filled in below; OUT can also sit inside an argument such as
  // -oOUT or --output=OUT.
  const std::vector<std::vector<std::string>> spellings = {
      {"-o", "OUT", "-q", "40", "-j", "1", "A", "--", "B"},
      {"-oOUT", "-q40", "-j1", "A", "--", "B"},
      {"--output=OUT", "--quality=40", "--jobs=1", "A", "--", "B"},
      {"--output", "OUT", "--quality", "40", "--jobs", "1", "A", "--", "B"},
      {"A", "--qual=40", "--out=OUT", "-j", "1", "--", "B"},  // unique abbreviations, options after a path
  };
  // The bytes from spelling 0, which every later spelling must reproduce exactly.
  std::vector<std::uint8_t> first, second;
  for (std::size_t i = 0; i < spellings.size(); ++i) {
    // Each spelling writes to its own folder, out0 to out4, so no run overwrites another's result.
    const fs::path out = dir_ / ("out" + std::to_string(i));
    fs::create_directory(out);
    std::vector<std::string> args;
    // Taken by value so it can be edited without changing the table.
    for (std::string arg : spellings[i]) {
      if (arg == "A") arg = In("a.jpg");
      else if (arg == "B") arg = In("-b.jpg");
      else if (const std::size_t at = arg.find("OUT"); at != std::string::npos) arg.replace(at, 3, out.string());
      args.push_back(arg);
    }
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    ProgramResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(fs::exists(out / "a.jpg") && fs::exists(out / "-b.jpg")) << r.out << r.err;
    // Spelling 0 is the reference; the others are compared against it.
    if (i == 0) {
      first = tvtest::ReadAll(out / "a.jpg");
      second = tvtest::ReadAll(out / "-b.jpg");
      // Quality 40, not the default 75: the value was read.
      const fs::path q75 = dir_ / "q75";
      fs::create_directory(q75);
      ASSERT_EQ(Cli({"-o", q75.string(), In("a.jpg")}).exitCode, 0);
      EXPECT_NE(tvtest::ReadAll(q75 / "a.jpg"), first);
    } else {
      // Equal bytes show that each spelling set the same quality and reached both files.
      EXPECT_EQ(tvtest::ReadAll(out / "a.jpg"), first);
      EXPECT_EQ(tvtest::ReadAll(out / "-b.jpg"), second);
    }
  }
}

// Only the head of the usage text is checked.
TEST_F(CliTest, HelpGoesToStdoutWithStatusZero) {
  ProgramResult r = Cli({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.out, "Usage: trimvane-cli")) << r.out;
}

// The version is the project's; it wins over any other option, like --help.
TEST_F(CliTest, VersionGoesToStdoutWithStatusZero) {
  MakeJpeg(In("a.jpg"));
  // The second case puts --version in an otherwise valid run; it must still print only the version
  // and reduce nothing.
  const std::vector<std::vector<std::string>> cases = {{"--version"}, {"-o", OutDir(), "--version", In("a.jpg")}};
  for (const auto& args : cases) {
    ProgramResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 0);
    // The whole of stdout: name, one space, the project version fixed at build time, and a
    // newline.
    EXPECT_EQ(r.out, std::string("trimvane-cli ") + TV_PROJECT_VERSION + "\n");
    EXPECT_EQ(r.err, "");
  }
  // Neither case wrote anything to out/.
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
  EXPECT_TRUE(Contains(Cli({"--help"}).out, "--version"));
}

TEST_F(CliTest, ReducesAJpegAndReportsIt) {
  // 200x150 at quality 95, large enough that quality 40 makes it smaller.
  MakeJpeg(In("a.jpg"), 200);
  ProgramResult r = Cli({"-o", OutDir(), "-q", "40", In("a.jpg")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(fs::exists(Out("a.jpg")));
  const auto before = fs::file_size(In("a.jpg")), after = fs::file_size(Out("a.jpg"));
  EXPECT_LT(after, before);
  EXPECT_TRUE(Contains(r.out, "reduced jpg ")) << r.out;
  EXPECT_TRUE(Contains(r.out, std::to_string(before) + " -> ")) << r.out;
  // The new size is right-aligned in 12 characters: e.g. an output of 4321 bytes is expected as "
  // -> " followed by 8 spaces and "4321".
  EXPECT_TRUE(Contains(r.out, " -> " + std::string(12 - std::to_string(after).size(), ' ') + std::to_string(after)))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "total: 1 reduced, 0 skipped, 0 failed")) << r.out;
  // "Done." goes to stderr and is not part of the report on stdout.
  EXPECT_TRUE(Contains(r.err, "Done.")) << r.err;
  EXPECT_FALSE(Contains(r.err, "\033[")) << "no progress bar when stderr is not a terminal";
}

TEST_F(CliTest, InPlaceReplacesTheSource) {
  MakeJpeg(In("a.jpg"), 200);
  const auto before = tvtest::ReadAll(In("a.jpg"));
  // Without -o, the result replaces the source at its own path.
  ProgramResult r = Cli({"--in-place", "-q", "30", In("a.jpg")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(tvtest::ReadAll(In("a.jpg")), before);
  // The bytes changed but the width is still 200, so the source was re-encoded and not replaced
  // with another picture.
  EXPECT_EQ(tv::LoadJpegPicture(In("a.jpg")).width, 200);
}

TEST_F(CliTest, BadFilesFailClearlyAndLoseNothing) {
  auto whole = tvtest::EncodeJpeg(tvtest::MakeGradient(120, 90, 3), 90);
  // Keeps the first half of the encoded bytes; the cast matches the iterator's signed difference
  // type.
  const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  tvtest::WriteAll(In("truncated.jpg"), cut);
  // A file of zero bytes.
  tvtest::WriteAll(In("zero.jpg"), {});
  tvtest::WriteText(In("text.jpg"), "just some text\n");
  struct Case {
    std::string source;
    std::string says;
  } cases[] = {
      {In("missing.jpg"), "File not found"},
      {In("zero.jpg"), "the file is empty"},
      {In("text.jpg"), "Not a JPEG file"},
      {In("truncated.jpg"), "Premature end of JPEG file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string name = fs::path(c.source).filename().string();
    // An earlier output under the same name; the check at the end of the loop shows that a failure
    // leaves it untouched.
    tvtest::WriteText(Out(name), "an older result");
    ProgramResult r = Cli({"-o", OutDir(), c.source});
    EXPECT_EQ(r.exitCode, 1);
    // The report line is "FAILED", two spaces, the type, two spaces, then the source path.
    EXPECT_TRUE(Contains(r.out, "FAILED  jpg  " + c.source)) << r.out;
    EXPECT_TRUE(Contains(r.out, c.says)) << r.out;
    // One line on the console, saying what failed and where; no request
    // for a screenshot.
    const std::size_t box = r.err.find("Application Error: ");
    ASSERT_NE(box, std::string::npos) << r.err;
    const std::string line = r.err.substr(box, r.err.find('\n', box) - box);
    EXPECT_TRUE(Contains(line, c.says)) << line;
    EXPECT_TRUE(Contains(line, "(in Form1.PushButton2_Click at line 158)")) << line;
    EXPECT_FALSE(Contains(r.err, "Please email")) << r.err;
    EXPECT_TRUE(Contains(r.out, "total: 0 reduced, 0 skipped, 1 failed")) << r.out;
    // The bytes spell the text written before the run, so the earlier result is intact.
    EXPECT_EQ(tvtest::ReadAll(Out(name)), std::vector<std::uint8_t>({'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'r',
                                                                      'e', 's', 'u', 'l', 't'}));
  }
  // A failed read did not change the truncated source.
  EXPECT_EQ(tvtest::ReadAll(In("truncated.jpg")), cut);
}

TEST_F(CliTest, OneFailureAmongGoodFilesStillExitsWithOne) {
  MakeJpeg(In("a.jpg"));
  tvtest::WriteText(In("b.jpg"), "text");
  // A .tif is skipped by rule rather than failed.
  tvtest::WriteText(In("c.tif"), "skipped by rule");
  ProgramResult r = Cli({"-o", OutDir(), In("a.jpg"), In("b.jpg"), In("c.tif")});
  // One failure is enough for exit 1, even though another file was reduced.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.out, "total: 1 reduced, 1 skipped, 1 failed")) << r.out;
  EXPECT_TRUE(fs::exists(Out("a.jpg")));
  // A run that only skips files exits with 0.
  ProgramResult skippedOnly = Cli({"-o", OutDir(), In("c.tif")});
  EXPECT_EQ(skippedOnly.exitCode, 0) << skippedOnly.out;
  // A skipped line shows "-" in the type column.
  EXPECT_TRUE(Contains(skippedOnly.out, "skipped -    " + In("c.tif"))) << skippedOnly.out;
}

// A missing folder is the run's own refusal; a file where the folder
// should be is a mistake on the command line, and the message names it.
TEST_F(CliTest, OutputFolderThatIsMissingOrAFileRefusesTheRun) {
  MakeJpeg(In("a.jpg"));
  tvtest::WriteText(dir_ / "plain-file", "x");
  const struct {
    std::string folder;
    int exitCode;
    std::string says;
  } cases[] = {
      {(dir_ / "nowhere").string(), 1, kFolderMissing},
      {(dir_ / "plain-file").string(), 2, "the output folder " + (dir_ / "plain-file").string() + " is not a folder"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    ProgramResult r = Cli({"-o", c.folder, In("a.jpg")});
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    // Neither case reached the end of a run.
    EXPECT_FALSE(Contains(r.err, "Done.")) << r.err;
  }
  // The refused run did not create the missing folder.
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  // The plain file still holds its single byte.
  EXPECT_EQ(fs::file_size(dir_ / "plain-file"), 1u);
}

TEST_F(CliTest, UnwritableOutputFolderFailsWithTheSaveError) {
  // Root can write into the folder whatever its mode bits, so the save would not fail.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root, which may write into any folder; skipped";
  MakeJpeg(In("a.jpg"));
  // Read and search only: the folder can be listed, but no file can be created in it.
  fs::permissions(dir_ / "out", fs::perms::owner_read | fs::perms::owner_exec);
  ProgramResult r = Cli({"-o", OutDir(), In("a.jpg")});
  // Restored right after the run and before any check, so a failing check still leaves the folder
  // writable.
  fs::permissions(dir_ / "out", fs::perms::owner_all);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.out, "Cannot save the image. GDI+ Error:7")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Permission denied")) << r.out;
  // No partial or temporary file was left in out/.
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(CliTest, OutputPathTakenByAFolderFailsWithTheSaveError) {
  // Stands in for an unwritable target when the tests run as root.
  MakeJpeg(In("a.jpg"));
  // A folder sits at the output path, so saving a file there must fail.
  fs::create_directory(Out("a.jpg"));
  ProgramResult r = Cli({"-o", OutDir(), In("a.jpg")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.out, "Cannot save the image. GDI+ Error:7")) << r.out;
  EXPECT_TRUE(Contains(r.err, "at line 160")) << r.err;
  // The folder in the way is left as it was.
  EXPECT_TRUE(fs::is_directory(Out("a.jpg")));
}

TEST_F(CliTest, EmptyListSaysNoFilesAdded) {
  // Having no files at all is a failed run (exit 1), not a usage error, and the total line still
  // appears.
  ProgramResult r = Cli({"-o", OutDir()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.err, "No files added.")) << r.err;
  EXPECT_TRUE(Contains(r.out, "total: 0 reduced, 0 skipped, 0 failed")) << r.out;
}

TEST_F(CliTest, AwkwardNamesAreTakenLiterally) {
  // Spaces, quotes, non-ASCII and invalid UTF-8 bytes, leading dashes and shell characters must
  // all pass through without change.
  const std::vector<std::string> names = {
      "with space.jpg", "quote'single.jpg", "quote\"double.jpg", "caf\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F.jpg",
      "-dash.jpg",      "--in-place.jpg",   "$(echo no).jpg",    "bad\xFFutf8.jpg",
      "semi;colon*.jpg",
  };
  // "--" comes before the names, so -dash.jpg and --in-place.jpg are read as files.
  std::vector<std::string> args = {"-o", OutDir(), "--json", "--"};
  for (const auto& n : names) {
    MakeJpeg(In(n));
    args.push_back(In(n));
  }
  ProgramResult r = Cli(args);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const auto& n : names) EXPECT_TRUE(fs::exists(Out(n))) << n;
  // The JSON total must count all nine names as reduced.
  EXPECT_TRUE(Contains(r.out, "\"reduced\": " + std::to_string(names.size()))) << r.out;
  // A leading-dash name is a usage error without "--" (it looks like an option).
  ProgramResult dash = Cli({"-o", OutDir(), "-dash.jpg"});
  EXPECT_EQ(dash.exitCode, 2);
}

TEST_F(CliTest, VeryLongPathsWork) {
  // A nested folder path of about 2,600 bytes and a 240-byte file name.
  fs::path deep = dir_ / "in";
  // Twelve components of 200 letters, 'a' to 'l', each with a separator, add 2,412 bytes below
  // in/.
  for (int i = 0; i < 12; ++i) deep /= std::string(200, static_cast<char>('a' + i));
  fs::create_directories(deep);
  // 236 letters plus ".jpg" make a 240-byte name.
  const std::string longName = std::string(236, 'n') + ".jpg";
  MakeJpeg((deep / longName).string());
  ASSERT_GT((deep / longName).string().size(), 2500u);
  ProgramResult r = Cli({"-o", OutDir(), (deep / longName).string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(Out(longName)));
  // Writing in place works in the deep folder too.
  ProgramResult inPlace = Cli({"--in-place", (deep / longName).string()});
  EXPECT_EQ(inPlace.exitCode, 0) << inPlace.out << inPlace.err;
  // A file name over the 255-byte limit of the file system: a clear failure.
  ProgramResult tooLong = Cli({"-o", OutDir(), In(std::string(300, 'x') + ".jpg")});
  EXPECT_EQ(tooLong.exitCode, 1);
  EXPECT_TRUE(Contains(tooLong.out, "FAILED")) << tooLong.out;
}

TEST_F(CliTest, JsonReportIsValidAndComplete) {
  // A path fixed at build time; it may be empty.
  const std::string python = TV_PYTHON3;
  if (python.empty() || ::access(python.c_str(), X_OK) != 0) GTEST_SKIP() << "python3 not found; skipped";
  MakeJpeg(In("a.jpg"));
  tvtest::WriteText(In("b.jpg"), "text");
  tvtest::WriteText(In("c.tif"), "x");
  // The name holds a byte that is never valid UTF-8, yet the report must still decode as UTF-8
  // below.
  tvtest::WriteText(In("bad\xFF name.jpg"), "x");
  ProgramResult r = Cli({"-o", OutDir(), "--json", In("a.jpg"), In("b.jpg"), In("c.tif"), In("bad\xFF name.jpg")});
  EXPECT_EQ(r.exitCode, 1);
  // Written to a file so the script reads raw bytes and decodes them strictly; an invalid byte
  // raises an error and exits non-zero.
  tvtest::WriteText(dir_ / "report.json", r.out);
  // Prints the file count with statuses and types, then the totals and whether the total
  // bytes_before equals the first file's, then the last message.
  const std::string check = R"(
import json, sys
with open(sys.argv[1], 'rb') as f:
    report = json.loads(f.read().decode('utf-8'))
files = report['files']
print(len(files), [f['status'] for f in files], [f['type'] for f in files])
t = report['total']
print(t['reduced'], t['skipped'], t['failed'], t['bytes_before'] == files[0]['bytes_before'])
print(report['messages'][-1])
)";
  ProgramResult parsed = tvtest::RunProgram({python, "-c", check, (dir_ / "report.json").string()});
  EXPECT_EQ(parsed.exitCode, 0) << parsed.err << "\n" << r.out;
  // Files are listed in command-line order; the skipped c.tif has an empty type, and both text
  // files fail as jpg.
  EXPECT_EQ(parsed.out,
            "4 ['reduced', 'failed', 'skipped', 'failed'] ['jpg', 'jpg', '', 'jpg']\n"
            "1 1 2 True\n"
            "Done.\n");
}

TEST_F(CliTest, SampleJpegsAreReduced) {
  // The drawn samples of resources/Samples: one colour, one greyscale.
  std::vector<std::string> args = {"-o", OutDir()};
  // Every .jpg under the samples folder.
  for (const auto& f : tvtest::FilesUnder(TV_SAMPLES_DIR, ".jpg")) args.push_back(f.string());
  // "-o", the folder and two samples make four arguments.
  ASSERT_EQ(args.size(), 4u) << "expected two JPEG samples in " << TV_SAMPLES_DIR;
  ProgramResult r = Cli(args);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "total: 2 reduced, 0 skipped, 0 failed")) << r.out;
  // The greyscale sample still has one component after it is reduced.
  EXPECT_EQ(tv::LoadJpegPicture(Out("rings-greyscale.jpg")).components, 1);
}

TEST_F(CliTest, NeverLargerAndKeepTimesFromTheCommandLine) {
  // A photo written at quality 10 grows when reduced at 100.
  tvtest::WriteJpeg(In("grows.jpg"), tvtest::MakeGradient(64, 48, 3), 10);
  const auto grows = tvtest::ReadAll(In("grows.jpg"));
  // The same known time for access and modification, to compare against after the runs.
  const struct timespec old[2] = {{981173045, 0}, {981173045, 0}};
  // Flags 0 follow symbolic links; the absolute path makes AT_FDCWD irrelevant.
  ASSERT_EQ(::utimensat(AT_FDCWD, In("grows.jpg").c_str(), old, 0), 0);
  struct stat st {};
  ASSERT_EQ(::stat(In("grows.jpg").c_str(), &st), 0);
  // The inode shows later on whether an in-place run replaced the file with a new one.
  const ino_t inode = st.st_ino;

  // Without the option the result is written and reported larger (exit 0).
  ProgramResult r = Cli({"-o", OutDir(), "-q", "100", In("grows.jpg")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "larger  jpg ")) << r.out;
  // A larger result is counted apart from reduced, skipped and failed, after one more comma.
  EXPECT_TRUE(Contains(r.out, "total: 0 reduced, 0 skipped, 0 failed, 1 larger;")) << r.out;
  EXPECT_GT(fs::file_size(Out("grows.jpg")), grows.size());

  // With it, to a folder: the source's bytes, with its time (--keep-times).
  r = Cli({"-o", OutDir(), "-q", "100", "--never-larger", "--keep-times", "--json", In("grows.jpg")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // In JSON the file's status and a total both say kept.
  EXPECT_TRUE(Contains(r.out, "\"status\": \"kept\"")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\"kept\": 1")) << r.out;
  EXPECT_EQ(tvtest::ReadAll(Out("grows.jpg")), grows);
  // --keep-times copied the source's modification time to the output.
  EXPECT_EQ(fs::last_write_time(Out("grows.jpg")), fs::last_write_time(In("grows.jpg")));

  // In place: the source is not rewritten at all.
  r = Cli({"--in-place", "-q", "100", "--never-larger", In("grows.jpg")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "kept    jpg ")) << r.out;
  EXPECT_EQ(tvtest::ReadAll(In("grows.jpg")), grows);
  ASSERT_EQ(::stat(In("grows.jpg").c_str(), &st), 0);
  // Same inode and an unchanged time: the source was neither rewritten nor renamed over.
  EXPECT_EQ(st.st_ino, inode);
  // old[1] is the modification time in utimensat's order of access, then modification.
  EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec);

  // Several workers: each file's result is checked on its own thread.
  tvtest::WriteJpeg(In("also-grows.jpg"), tvtest::MakeGradient(48, 64, 3), 10);
  const auto alsoGrows = tvtest::ReadAll(In("also-grows.jpg"));
  // Removed so the run with two workers must write the kept copy again.
  fs::remove(Out("grows.jpg"));
  r = Cli({"-o", OutDir(), "-q", "100", "-j", "2", "--never-larger", In("grows.jpg"), In("also-grows.jpg")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "total: 0 reduced, 0 skipped, 0 failed, 2 kept;")) << r.out;
  EXPECT_EQ(tvtest::ReadAll(Out("grows.jpg")), grows);
  EXPECT_EQ(tvtest::ReadAll(Out("also-grows.jpg")), alsoGrows);

  // In place with a smaller result: replaced, keeping its date.
  r = Cli({"--in-place", "-q", "5", "--never-larger", "--keep-times", In("grows.jpg")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "reduced jpg ")) << r.out;
  EXPECT_LT(fs::file_size(In("grows.jpg")), grows.size());
  ASSERT_EQ(::stat(In("grows.jpg").c_str(), &st), 0);
  // The replacement still carries the original modification time.
  EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec);
}

}  // namespace

namespace {

// --thorough: GIF files only; a result never larger than its source; in
// place an original that cannot be made smaller is left as it was; several
// workers write what one writes.
TEST_F(CliTest, ThoroughGifFromTheCommandLine) {
  EXPECT_TRUE(Contains(Cli({"--help"}).out, "--thorough"));
  const fs::path samples = TV_SAMPLES_DIR;
  // Copies the two sample GIFs into in/.
  for (const char* name : {"spinner-animated.gif", "stripes.gif"}) fs::copy_file(samples / name, In(name));
  const auto spinner = tvtest::ReadAll(In("spinner-animated.gif"));

  ProgramResult r = Cli({"-o", OutDir(), "--thorough", "--json", In("spinner-animated.gif"), In("stripes.gif")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "\"failed\": 0")) << r.out;
  for (const char* name : {"spinner-animated.gif", "stripes.gif"})
    EXPECT_LE(fs::file_size(Out(name)), fs::file_size(In(name))) << name;
  const auto first = tvtest::ReadAll(Out("spinner-animated.gif"));
  const auto stripes = tvtest::ReadAll(Out("stripes.gif"));

  // Writes over the first run's outputs; two workers must give the same bytes.
  r = Cli({"-o", OutDir(), "--thorough", "-j", "2", In("spinner-animated.gif"), In("stripes.gif")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(tvtest::ReadAll(Out("spinner-animated.gif")), first);
  EXPECT_EQ(tvtest::ReadAll(Out("stripes.gif")), stripes);

  // Its own result cannot be planned smaller: in place it stays untouched.
  fs::create_directory(dir_ / "again");
  const std::string again = (dir_ / "again" / "spinner-animated.gif").string();
  // The first run's result, placed in its own folder as a new source.
  tvtest::WriteAll(again, first);
  const struct timespec old[2] = {{981173045, 0}, {981173045, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, again.c_str(), old, 0), 0);
  struct stat st {};
  ASSERT_EQ(::stat(again.c_str(), &st), 0);
  const ino_t inode = st.st_ino;
  // Run in place on a result that was already processed.
  r = Cli({"--in-place", "--thorough", again});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "kept    gif ")) << r.out;
  EXPECT_EQ(tvtest::ReadAll(again), first);
  ASSERT_EQ(::stat(again.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec);
  // The first run did shrink the sample, so the keep above is not because the file could never be
  // made smaller.
  EXPECT_LT(first.size(), spinner.size());
}

}  // namespace
