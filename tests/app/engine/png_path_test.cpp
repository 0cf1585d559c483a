// The PNG path through the whole run: missing and failing tools, bad
// input, awkward names, the private work folder and what is left behind.
#include "app/engine/png_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/engine/engine.h"
#include "process/process_runner.h"
#include "png_test_support.h"
#include "support/png_fixtures.h"

namespace fs = std::filesystem;
using pngtest::PrivateSystemTemp;
using pngtest::RecordingFrontEnd;
using pngtest::VectorList;

namespace {

using pngtest::ReadText;

// Made by libpng: a small RGB picture, and a larger one with alpha.
const tvtest::PngFixture kSmallPng = tvtest::PatternPng(32, 32);
const tvtest::PngFixture kAlphaPng = tvtest::PatternPng(160, 120, tvtest::PngColor::Rgba);

// Counts the texts that contain part anywhere, not exact matches; the tests use it to check that a
// note was given exactly once among all the messages.
int CountContaining(const std::vector<std::string>& texts, const std::string& part) {
  return static_cast<int>(std::count_if(texts.begin(), texts.end(),
                                        [&](const std::string& t) { return t.find(part) != std::string::npos; }));
}

// Each test gets empty in and out folders under its own temporary folder and saves results to out.
// Tests that want in-place saving switch the two choices themselves. systemTemp_ stands in as the
// system temporary folder, which is where the engine's work folders go.
class PngRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "in");
    fs::create_directory(dir_ / "out");
    ui_.choices.saveToFolder = true;
    ui_.choices.saveInPlace = false;
    ui_.choices.outputFolder = (dir_ / "out").string();
  }

  // A source file of the fixture under the given name.
  fs::path Source(const std::string& name, const tvtest::PngFixture& picture = kSmallPng) {
    fs::path path = dir_ / "in" / name;
    tvtest::WritePng(path, picture);
    return path;
  }

  // Builds a fresh engine on each call with the given PNG tool settings: the first field is the
  // OptiPNG path and the second the converter. Reports pile up in ui_ across calls, so tests that
  // run more than once clear them in between.
  void RunEngine(const std::vector<std::string>& items, tv::PngToolConfig tools = {}) {
    tv::EngineOptions options;
    options.png = std::move(tools);
    tv::ReductionEngine engine(options);
    VectorList list(items);
    engine.Run(ui_, list);
  }

  const tv::FileReport& Report(std::size_t i) { return ui_.reports.at(i); }

  tvtest::TempDir dir_;
  PrivateSystemTemp systemTemp_;
  RecordingFrontEnd ui_;
};

// Whatever keeps OptiPNG from running, the PNG files are copied through
// byte for byte, the user is told once which tool is missing, and no file
// is reported as reduced.
TEST_F(PngRun, WithoutAUsableOptiPngFilesAreCopiedThroughAndTheUserIsToldOnce) {
  // chmod after WriteScript makes the script writable by other users; the engine must refuse it as
  // if OptiPNG were missing.
  pngtest::WriteScript(dir_ / "open-optipng", "exit 0");
  ::chmod((dir_ / "open-optipng").c_str(), 0777);
  // Marked executable but neither a script nor a binary, so starting it fails: the "cannot be
  // started" case.
  tvtest::WriteText(dir_ / "not-a-program", "plain text\n");
  ::chmod((dir_ / "not-a-program").c_str(), 0755);
  // An empty folder, later set as PATH, so a search there finds no optipng.
  fs::create_directory(dir_ / "emptybin");

  struct Case {
    const char* what;
    std::string optipng;
    std::string pathVariable;  // empty: unchanged
    std::string toldAbout;
    const char* report;
  };
  // toldAbout is the part of the single message that names the cause; report is the message that
  // each file's report must carry.
  const Case cases[] = {
      {"configured path missing", (dir_ / "nope" / "optipng").string(), "", "nope/optipng: not found",
       tv::kMsgOptiPngNotFound},
      {"not on PATH", "", (dir_ / "emptybin").string(), "install the optipng package", tv::kMsgOptiPngNotFound},
      {"writable by anyone", (dir_ / "open-optipng").string(), "", "writable by other users",
       tv::kMsgOptiPngNotFound},
      {"cannot be started", (dir_ / "not-a-program").string(), "", "could not be started",
       tv::kMsgOptiPngNotStarted},
  };
  // Kept so that PATH can be restored after each case, because setenv changes it for the whole
  // test process.
  std::string oldPath = std::getenv("PATH");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.messages.clear();
    ui_.errors.clear();
    ui_.reports.clear();
    if (!c.pathVariable.empty()) ::setenv("PATH", c.pathVariable.c_str(), 1);
    fs::path a = Source("a.png");
    fs::path b = Source("b.png", kAlphaPng);
    RunEngine({a.string(), b.string()}, {c.optipng, ""});
    ::setenv("PATH", oldPath.c_str(), 1);

    // Two files were processed, yet exactly one message mentions OptiPNG, and that message names
    // this case's cause.
    EXPECT_EQ(CountContaining(ui_.messages, "OptiPNG"), 1);
    EXPECT_EQ(CountContaining(ui_.messages, c.toldAbout), 1);
    EXPECT_EQ(ui_.messages.back(), tv::kMsgDone);
    EXPECT_TRUE(ui_.errors.empty());
    ASSERT_EQ(ui_.reports.size(), 2u);
    // Both files fail with the same report message, and each output is its source byte for byte.
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(Report(i).status, tv::FileStatus::Failed);
      EXPECT_EQ(Report(i).message, c.report);
    }
    EXPECT_EQ(tvtest::ReadAll(dir_ / "out" / "a.png"), tvtest::ReadAll(a));
    EXPECT_EQ(tvtest::ReadAll(dir_ / "out" / "b.png"), tvtest::ReadAll(b));
    EXPECT_TRUE(systemTemp_.Entries().empty());
  }
}

// Files OptiPNG refuses are copied through unchanged and reported as not
// reduced, with OptiPNG's reason.
TEST_F(PngRun, FilesOptiPngRefusesAreCopiedThroughAndReportedWithItsReason) {
  // Three inputs OptiPNG cannot read: plain text, the first half of a valid PNG, and an empty
  // file.
  fs::path text = dir_ / "in" / "text.png";
  tvtest::WriteText(text, "this is not a picture\n");
  auto whole = tvtest::EncodePng(kSmallPng);
  fs::path truncated = dir_ / "in" / "truncated.png";
  tvtest::WriteAll(truncated, std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
  fs::path empty = dir_ / "in" / "empty.png";
  tvtest::WriteText(empty, "");

  RunEngine({text.string(), truncated.string(), empty.string()});
  ASSERT_EQ(ui_.reports.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(Report(i).source);
    EXPECT_EQ(Report(i).status, tv::FileStatus::Failed);
    EXPECT_NE(Report(i).message.find("OptiPNG could not optimise this file ("), std::string::npos) << Report(i).message;
    EXPECT_NE(Report(i).message.find("copied unchanged"), std::string::npos);
    EXPECT_EQ(tvtest::ReadAll(Report(i).output), tvtest::ReadAll(Report(i).source));
  }
  EXPECT_TRUE(ui_.errors.empty());
  EXPECT_TRUE(systemTemp_.Entries().empty());
}

// A tool that exits 0 but leaves a cut-off file is not trusted; neither is
// one killed half-way. The source survives even when it is the output.
TEST_F(PngRun, ABrokenToolResultNeverReplacesTheSource) {
  // Each fake tool works on its first argument, the work file. The first two cut it to 20 bytes
  // through a temporary file and a rename; one then exits 0 and the other kills itself with
  // SIGKILL. The third deletes the work file and exits 0.
  struct Case {
    const char* what;
    const char* script;
  };
  const Case cases[] = {
      {"truncates and succeeds", "head -c 20 \"$1\" > \"$1.cut\" && mv \"$1.cut\" \"$1\"; exit 0"},
      {"truncates and dies", "head -c 20 \"$1\" > \"$1.cut\" && mv \"$1.cut\" \"$1\"; kill -KILL $$"},
      {"deletes and succeeds", "rm -f \"$1\"; exit 0"},
  };
  // With in-place saving the source is also the output, so accepting a broken result would
  // overwrite it.
  ui_.choices.saveToFolder = false;
  ui_.choices.saveInPlace = true;  // the result replaces the source
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pngtest::WriteScript(dir_ / "bad-tool", c.script);
    // The source is written afresh for each case, so every case starts from the same bytes.
    fs::path source = Source("in-place.png");
    auto before = tvtest::ReadAll(source);
    ui_.reports.clear();
    RunEngine({source.string()}, {(dir_ / "bad-tool").string(), ""});
    ASSERT_EQ(ui_.reports.size(), 1u);
    EXPECT_EQ(Report(0).status, tv::FileStatus::Failed);
    EXPECT_NE(Report(0).message.find("left as it is"), std::string::npos) << Report(0).message;
    EXPECT_EQ(tvtest::ReadAll(source), before);
  }
  EXPECT_TRUE(systemTemp_.Entries().empty());
}

// A PNG OptiPNG cannot make smaller comes back byte for byte.
TEST_F(PngRun, APngOptiPngCannotShrinkIsCopiedBackByteForByte) {
  fs::path source = Source("optimised.png", kAlphaPng);
  // The real OptiPNG found on PATH first optimises the source in place, so the engine's own pass
  // can gain nothing; the engine must then report SameSize and copy the source unchanged.
  ASSERT_EQ(tv::ShellAndWait({tv::FindProgramOnPath("optipng"), {"-quiet", source.string()}, "", ""}), 0);
  RunEngine({source.string()});
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(Report(0).status, tv::FileStatus::SameSize) << Report(0).message;
  EXPECT_EQ(tvtest::ReadAll(dir_ / "out" / "optimised.png"), tvtest::ReadAll(source));
}

// Names never reach a command line (the tools only see the work file), and
// the output keeps the name with a lower-case extension.
TEST_F(PngRun, AwkwardNamesAreReducedUnderTheirOwnNames) {
  // The names hold spaces, quotes, leading dashes, option-like words, non-ASCII text, shell syntax
  // and an upper-case extension. "$(touch pwned)" would create a file named pwned if a name were
  // ever run through a shell.
  const std::vector<std::string> names = {"with space.png", "quote'single.png", "quote\"double.png", "-leading-dash.png",
                                          "--optipng.png",  "-o.png",           "ünïcödé 漢字.png",  "$(touch pwned).png",
                                          "semi;colon.png", "star*.PNG"};
  std::vector<std::string> items;
  for (const auto& n : names) items.push_back(Source(n).string());
  RunEngine(items);
  ASSERT_EQ(ui_.reports.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(Report(i).status, tv::FileStatus::Reduced) << Report(i).message;
    // The expected name is the name without its last four characters, plus ".png". So "star*.PNG"
    // becomes "star*.png", and every other name stays as it is.
    std::string expected = names[i].substr(0, names[i].size() - 4) + ".png";
    EXPECT_EQ(Report(i).output, (dir_ / "out" / expected).string());
    EXPECT_TRUE(fs::exists(dir_ / "out" / expected));
  }
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "in" / "pwned"));
  EXPECT_TRUE(ui_.errors.empty());
}

TEST_F(PngRun, ASourceThatVanishesBeforeItsTurnIsReportedAndNothingIsWritten) {
  fs::path first = Source("first.png");
  fs::path second = Source("second.png");
  // The second file goes while the first one is being reduced.
  ui_.onYield = [&] {
    // onYield is called while the engine works. Removing second while no report exists yet makes
    // it vanish during the first file; the third item never existed at all.
    if (ui_.reports.empty()) fs::remove(second);
  };
  RunEngine({first.string(), second.string(), (dir_ / "in" / "never.png").string()});
  ASSERT_EQ(ui_.reports.size(), 3u);
  EXPECT_EQ(Report(0).status, tv::FileStatus::Reduced);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(Report(i).status, tv::FileStatus::Failed);
    // Both the vanished file and the one that never existed get the same "File not found: "
    // message followed by the source path.
    EXPECT_EQ(Report(i).message, "File not found: " + Report(i).source);
  }
  EXPECT_FALSE(fs::exists(dir_ / "out" / "second.png"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "never.png"));
  EXPECT_TRUE(systemTemp_.Entries().empty());
}

TEST_F(PngRun, ASourceThatVanishesWhileOptiPngRunsStillGetsItsResult) {
  ui_.choices.saveToFolder = false;
  ui_.choices.saveInPlace = true;
  fs::path source = Source("gone.png", kAlphaPng);
  auto pixels = pngtest::DecodePng(source);
  ASSERT_TRUE(pixels.ok);
  // In place: as soon as a work folder exists in the private temporary folder, the source is
  // deleted, so it disappears while OptiPNG works on the copy. The result must still land at the
  // source path and decode to the original pixels.
  ui_.onYield = [&] {
    if (fs::exists(systemTemp_.path()) && !systemTemp_.Entries().empty()) fs::remove(source);
  };
  RunEngine({source.string()});
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(Report(0).status, tv::FileStatus::Reduced) << Report(0).message;
  auto after = pngtest::DecodePng(source);
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(after.rgba16, pixels.rgba16);
}

// A directory already at the output path cannot be replaced by a file, so the write fails whatever
// the user's rights, and the directory is kept.
TEST_F(PngRun, AnOutputThatCannotBeWrittenIsReportedAndWhatIsThereIsKept) {
  fs::path source = Source("blocked.png");
  // A folder where the result would go: no one, not even root, replaces it.
  fs::create_directory(dir_ / "out" / "blocked.png");
  RunEngine({source.string()});
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(Report(0).status, tv::FileStatus::Failed);
  EXPECT_NE(Report(0).message.find("the result could not be written"), std::string::npos) << Report(0).message;
  EXPECT_TRUE(fs::is_directory(dir_ / "out" / "blocked.png"));
  EXPECT_TRUE(systemTemp_.Entries().empty());

  // Root ignores a folder's permission bits, so the read-only case below proves something only for
  // other users.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop root; the rest is skipped";
  ui_.reports.clear();
  fs::create_directory(dir_ / "readonly");
  ::chmod((dir_ / "readonly").c_str(), 0555);
  // Output to a folder of mode 0555: the write fails with a permission error, and nothing is left
  // there.
  ui_.choices.outputFolder = (dir_ / "readonly").string();
  RunEngine({source.string()});
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(Report(0).status, tv::FileStatus::Failed);
  EXPECT_NE(Report(0).message.find("Permission denied"), std::string::npos) << Report(0).message;
  EXPECT_TRUE(fs::is_empty(dir_ / "readonly"));
}

// One private folder per run, readable only by the user, holding the work
// file while the tool runs, gone afterwards; two engines never share it.
TEST_F(PngRun, EachRunWorksInAPrivateFolderThatIsRemovedAfterwards) {
  std::vector<std::string> seen;
  std::vector<std::string> work;
  // Every entry in the private temporary folder must be a directory of mode exactly 0700 whose
  // name starts with "trimvane-". seen collects the distinct folder names, and work records each
  // time a current.png work file is present.
  ui_.onYield = [&] {
    for (const auto& name : systemTemp_.Entries()) {
      fs::path folder = systemTemp_.path() / name;
      struct stat st {};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_EQ(name.rfind("trimvane-", 0), 0u) << name;
      if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
      if (fs::exists(folder / "current.png")) work.push_back((folder / "current.png").string());
    }
  };
  fs::path a = Source("a.png");
  // The same file twice in one run, then once in a second run: two folders are expected, one per
  // run and not one per file.
  RunEngine({a.string(), a.string()});
  RunEngine({a.string()});
  EXPECT_EQ(seen.size(), 2u);  // one per run
  EXPECT_FALSE(work.empty());
  EXPECT_TRUE(systemTemp_.Entries().empty());
}

// The converter runs on the work copy before OptiPNG with the fixed
// arguments; its failure, its output and its absence change nothing.
TEST_F(PngRun, TheConverterRunsWhenConfiguredAndNeverMakesAFileFail) {
  fs::path record = dir_ / "converter.txt";
  // The fake converter appends its arguments to the record file, separated by '|' with one line
  // per call. It prints to both stdout and stderr, copies its third argument to a .bmp beside it,
  // and exits 7; none of this may make the file fail.
  pngtest::WriteScript(dir_ / "converter",
                       "printf '%s|' \"$@\" >> '" + record.string() + "'\n"
                       "echo >> '" + record.string() + "'\n"
                       "echo noise; echo more noise >&2\n"
                       "cp \"$3\" \"${3%.png}.bmp\"\n"
                       "exit 7");
  fs::path a = Source("a.png");
  RunEngine({a.string()}, {"", (dir_ / "converter").string()});
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(Report(0).status, tv::FileStatus::Reduced) << Report(0).message;
  std::string line = ReadText(record);
  // The arguments start with -out and bmp, followed by a path inside a trimvane- folder in the
  // private temporary folder that ends in current.png, which is the work copy.
  EXPECT_EQ(line.rfind("-out|bmp|" + systemTemp_.path().string() + "/trimvane-", 0), 0u) << line;
  EXPECT_NE(line.find("/current.png|\n"), std::string::npos) << line;
  EXPECT_TRUE(systemTemp_.Entries().empty());

  ui_.messages.clear();
  ui_.reports.clear();
  fs::path b = Source("b.png");
  // The converter path does not exist: both files still reduce, and a single message for the whole
  // run mentions the converter.
  RunEngine({a.string(), b.string()}, {"", (dir_ / "no-converter").string()});
  ASSERT_EQ(ui_.reports.size(), 2u);
  EXPECT_EQ(Report(0).status, tv::FileStatus::Reduced);
  EXPECT_EQ(Report(1).status, tv::FileStatus::Reduced);
  EXPECT_EQ(CountContaining(ui_.messages, "converter"), 1);
}

// BeginRun followed straight by EndRun, with no file in between, leaves no folder behind and gives
// no message.
TEST_F(PngRun, RunsWithoutPngFilesLeaveNothingInTheTemporaryFolder) {
  tv::PngPath path({});
  path.BeginRun(ui_);
  path.EndRun();
  EXPECT_TRUE(systemTemp_.Entries().empty());
  EXPECT_TRUE(ui_.messages.empty());
}

// What ReduceFile says became of a file, for each way a file can end: the
// run reads only the outcome, the report shows the note.
TEST_F(PngRun, EachWayAFileEndsHasItsOwnOutcome) {
  // This front end asks to stop at once, so ReduceFile must return Stopped with kMsgPngStopped and
  // write no output.
  struct StoppingFrontEnd : RecordingFrontEnd {
    bool StopRequested() override { return true; }
  };
  const fs::path a = Source("a.png");
  const auto out = [&](const std::string& name) { return (dir_ / "out" / name).string(); };
  {
    tv::PngPath path({});  // OptiPNG from the program search path
    path.BeginRun(ui_);
    const tv::PathResult reduced = path.ReduceFile(ui_, a.string(), out("reduced.png"), 1);
    EXPECT_EQ(reduced.outcome, tv::PathOutcome::Done);
    EXPECT_EQ(reduced.note, "");
    EXPECT_TRUE(fs::exists(out("reduced.png")));

    const tv::PathResult missing = path.ReduceFile(ui_, (dir_ / "in" / "never.png").string(), out("never.png"), 1);
    EXPECT_EQ(missing.outcome, tv::PathOutcome::Failed);
    EXPECT_NE(missing.note.find("File not found"), std::string::npos) << missing.note;
    EXPECT_FALSE(fs::exists(out("never.png")));

    StoppingFrontEnd stopping;
    const tv::PathResult stopped = path.ReduceFile(stopping, a.string(), out("stopped.png"), 1);
    EXPECT_EQ(stopped.outcome, tv::PathOutcome::Stopped);
    EXPECT_EQ(stopped.note, tv::kMsgPngStopped);
    EXPECT_FALSE(fs::exists(out("stopped.png")));
    path.EndRun();
  }
  // A configured OptiPNG path that does not exist makes the file CopiedUnchanged, with the source
  // copied to the output.
  tv::PngToolConfig absent;
  absent.optipng = (dir_ / "no-such-optipng").string();
  tv::PngPath path(absent);
  path.BeginRun(ui_);
  const tv::PathResult copied = path.ReduceFile(ui_, a.string(), out("copied.png"), 1);
  EXPECT_EQ(copied.outcome, tv::PathOutcome::CopiedUnchanged);
  EXPECT_EQ(copied.note, tv::kMsgOptiPngNotFound);
  EXPECT_EQ(ReadText(out("copied.png")), ReadText(a));
  path.EndRun();
}

// The PngPath goes out of scope without EndRun; destroying it must still remove the work folder,
// which exists here because a file was reduced.
TEST_F(PngRun, AnAbandonedRunStillRemovesItsWorkFolder) {
  fs::path a = Source("a.png");
  std::string folder;
  {
    tv::PngPath path({});
    path.BeginRun(ui_);
    EXPECT_EQ(path.ReduceFile(ui_, a.string(), (dir_ / "out" / "a.png").string(), 1).outcome, tv::PathOutcome::Done);
    folder = path.workFolder();
    EXPECT_TRUE(fs::is_directory(folder));
  }  // no EndRun: the run failed
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(systemTemp_.Entries().empty());
}

}  // namespace
