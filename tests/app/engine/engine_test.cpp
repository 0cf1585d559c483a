// The reduction run over the list: messages, dispatch by extension, output
// paths, progress, the busy guard and what happens to files when a step
// fails.
#include "app/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/paths.h"
#include "jpeg/jpeg_codec.h"
#include "fake_front_end.h"
#include "jpeg_fixtures.h"
#include "support/test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using tvtest::FakeFrontEnd;
using tvtest::TempDir;
using tvtest::VectorList;

// Lists the bare names directly inside a folder, without recursing. A set compares regardless of
// directory order, so a test can assert exactly which files exist, for example that no temporary
// file is left beside a replaced source.
std::set<std::string> NamesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Finds the first recorded report whose source matches exactly, or returns nullptr. The pointer
// points into ui.reports, so it is only valid until that vector grows.
const FileReport* ReportFor(const FakeFrontEnd& ui, const std::string& source) {
  for (const auto& r : ui.reports)
    if (r.source == source) return &r;
  return nullptr;
}

// RunFixture creates the "in" and "out" folders and chooses saving to "out". MakeJpeg gives each
// test a real, decodable 40x30 RGB gradient to reduce.
class EngineTest : public tvtest::RunFixture<> {
 protected:
  void MakeJpeg(const std::string& path) const { tvtest::WriteJpeg(path, tvtest::MakeGradient(40, 30, 3)); }
};

// An empty list is turned away before any work starts: the no-files message is the only output,
// progress is never set, and the pointer stays at its default.
TEST_F(EngineTest, EmptyListShowsOnlyNoFilesAdded) {
  Run({});
  EXPECT_EQ(ui_.messages, std::vector<std::string>{kMsgNoFilesAdded});
  EXPECT_TRUE(ui_.errorBoxes.empty());
  EXPECT_TRUE(ui_.progressValues.empty());
  EXPECT_TRUE(ui_.reports.empty());
  EXPECT_FALSE(engine_.Running());
  EXPECT_EQ(ui_.GetPointer(), Pointer::Default);
}

TEST_F(EngineTest, MissingOutputFolderRefusesARunSavingToAFolder) {
  MakeJpeg(In("a.jpg"));
  const auto before = tvtest::ReadAll(In("a.jpg"));
  tvtest::WriteText(dir_ / "not-a-folder", "x");
  // Three unusable folder texts are tried in turn: a path that does not exist, a path that is a
  // regular file, and the empty string.
  for (const std::string& folder : {(dir_ / "missing").string(), (dir_ / "not-a-folder").string(), std::string()}) {
    SCOPED_TRACE(folder);
    // Resetting the front end clears the previous pass's recordings, but it also clears the
    // choices SetUp made, so saving to a folder is chosen again here.
    ui_ = FakeFrontEnd();
    ui_.choices.saveToFolder = true;
    ui_.choices.outputFolder = folder;
    Run({In("a.jpg")});
    EXPECT_EQ(ui_.messages, std::vector<std::string>{kMsgFolderDoesNotExist});
    EXPECT_TRUE(ui_.reports.empty());
    EXPECT_FALSE(engine_.Running());
    EXPECT_EQ(NamesIn(dir_ / "in"), std::set<std::string>{"a.jpg"});
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
    // Comparing bytes with the copy read before the run shows the refused run did not rewrite the
    // source.
    EXPECT_EQ(tvtest::ReadAll(In("a.jpg")), before);
  }
}

// With saveToFolder off and saveInPlace on, a nonexistent folder text must not trigger the folder
// refusal. Quality 20 makes sure the re-encoded bytes differ from the source, while the width of
// 40 shows the result still decodes at its original size.
TEST_F(EngineTest, SavingInPlaceIgnoresTheFolderTextAndReplacesTheSource) {
  MakeJpeg(In("a.jpg"));
  const auto before = tvtest::ReadAll(In("a.jpg"));
  ui_.choices.saveToFolder = false;
  ui_.choices.saveInPlace = true;
  ui_.choices.outputFolder = (dir_ / "missing").string();
  ui_.choices.quality = 20;
  Run({In("a.jpg")});
  EXPECT_EQ(ui_.messages, std::vector<std::string>{kMsgDone}) << ui_.ErrorTexts();
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(ui_.reports[0].status, FileStatus::Reduced);
  EXPECT_EQ(ui_.reports[0].output, In("a.jpg"));
  EXPECT_NE(tvtest::ReadAll(In("a.jpg")), before);  // re-encoded at quality 20
  EXPECT_EQ(LoadJpegPicture(In("a.jpg")).width, 40);
  EXPECT_EQ(NamesIn(dir_ / "in"), std::set<std::string>{"a.jpg"});  // no temporary file left
}

// On a case-sensitive file system the lower-case name would be another
// file: the result replaces the source under the source's own name.
TEST_F(EngineTest, SavingInPlaceReplacesASourceWithAnUpperCaseExtensionUnderItsOwnName) {
  MakeJpeg(In("Photo.JPG"));
  ui_.choices.saveToFolder = false;
  ui_.choices.saveInPlace = true;
  Run({In("Photo.JPG")});
  EXPECT_TRUE(ui_.errorBoxes.empty()) << ui_.ErrorTexts();
  EXPECT_EQ(NamesIn(dir_ / "in"), (std::set<std::string>{"Photo.JPG"}));
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(ui_.reports[0].output, In("Photo.JPG"));
}

// Every file first holds plain text, so only the extension can decide the type. Extensions match
// without regard to case, "jpeg" and "tif" are not accepted, and for "g.jpg.txt" only the last
// extension counts. Each skipped file still gets a report with an empty type and output, and its
// name appears in no message or error box.
TEST_F(EngineTest, DispatchesByExtensionIgnoringCaseAndSkipsTheRestSilently) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.JPG", "jpg"}, {"b.Bmp", "bmp"}, {"c.GIF", "gif"}, {"d.Png", "png"},
      {"e.jpeg", ""},   {"f.tif", ""},    {"noext", ""},    {"g.jpg.txt", ""},
  };
  std::vector<std::string> items;
  for (const auto& [name, type] : cases) {
    tvtest::WriteText(In(name), "not really an image");
    items.push_back(In(name));
  }
  // Overwrites the text in a.JPG with a real JPEG so that this one file can be reduced; the other
  // typed files still hold text.
  MakeJpeg(In("a.JPG"));
  Run(items);
  ASSERT_EQ(ui_.reports.size(), cases.size());
  for (const auto& [name, type] : cases) {
    SCOPED_TRACE(name);
    const FileReport* r = ReportFor(ui_, In(name));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, type);
    if (type.empty()) {
      EXPECT_EQ(r->status, FileStatus::Skipped);
      EXPECT_TRUE(r->output.empty());
      for (const auto& box : ui_.errorBoxes) EXPECT_EQ(box.description.find(name), std::string::npos);
      for (const auto& m : ui_.messages) EXPECT_EQ(m.find(name), std::string::npos);
    }
  }
  EXPECT_EQ(ReportFor(ui_, In("a.JPG"))->status, FileStatus::Reduced);
  // The output name takes the type's lower-case extension: a.JPG comes out as a.jpg in the output
  // folder.
  EXPECT_TRUE(fs::exists(Out("a.jpg")));
  EXPECT_EQ(ui_.messages.back(), kMsgDone);
}

// A name made only of a dot and an extension keeps the whole name as its base, so ".jpg" comes out
// as ".jpg.jpg" rather than with an empty base.
TEST_F(EngineTest, LeadingDotNameKeepsItAsTheBaseName) {
  MakeJpeg(In(".jpg"));
  Run({In(".jpg")});
  EXPECT_TRUE(ui_.errorBoxes.empty()) << ui_.ErrorTexts();
  EXPECT_EQ(NamesIn(dir_ / "out"), std::set<std::string>{".jpg.jpg"});
}

// The type is read from the file name alone: the dot in the folder name "my.jpg" does not make the
// dotless "photo" a JPEG, so the file is skipped without an error box.
TEST_F(EngineTest, DottedFolderWithDotlessFileIsSkipped) {
  fs::create_directory(dir_ / "in" / "my.jpg");
  tvtest::WriteText(dir_ / "in" / "my.jpg" / "photo", "data");
  const std::string source = (dir_ / "in" / "my.jpg" / "photo").string();
  Run({source});
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(ui_.reports[0].status, FileStatus::Skipped);
  EXPECT_TRUE(ui_.errorBoxes.empty());
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

// An output folder typed with a trailing slash must not produce "out//a.jpg"; the report holds the
// same path as a plain join.
TEST_F(EngineTest, TrailingSeparatorGivesASingleSeparator) {
  MakeJpeg(In("a.jpg"));
  ui_.choices.outputFolder = (dir_ / "out").string() + "/";
  Run({In("a.jpg")});
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(ui_.reports[0].output, Out("a.jpg"));
  EXPECT_EQ(ui_.reports[0].output.find("//"), std::string::npos);
  EXPECT_TRUE(fs::exists(Out("a.jpg")));
}

// Checks the path rules without running the engine. Saving to the folder wins over saving in
// place. Saving in place keeps the source's full name, including the case of its extension. When
// neither is chosen, the chosen folder is used. The last cases show repeated separators
// collapsing, so "//pics//x/a.jpg" becomes "/pics/x/a.jpg".
TEST(OutputPathTest, FolderRules) {
  struct Case {
    bool saveToFolder, saveInPlace;
    std::string outputFolder, source, expected;
  } cases[] = {
      {true, false, "/out/", "/pics/a.JPG", "/out/a.jpg"},
      {true, false, "/out", "/pics/a.JPG", "/out/a.jpg"},
      {true, true, "/out", "/pics/a.JPG", "/out/a.jpg"},   // saving to the folder wins
      {false, true, "/out", "/pics/a.JPG", "/pics/a.JPG"},  // in place: the source's own name
      {false, true, "/out", "/pics/b.jpg", "/pics/b.jpg"},
      {false, true, "/out", "/pics/c.Jpg", "/pics/c.Jpg"},
      {false, false, "/out", "/pics/a.JPG", "/out/a.jpg"},  // neither: the chosen folder
      {true, false, "/pics", "/pics/a.JPG", "/pics/a.jpg"},  // a chosen folder keeps the type's name
      {false, true, "", "a.JPG", "a.JPG"},                  // relative source stays relative
      {false, true, "", "//pics//x/a.jpg", "/pics/x/a.jpg"},
      {false, true, "", "//pics//X/A.JPG", "/pics/X/A.JPG"},
  };
  for (const auto& c : cases) {
    RunChoices choices;
    choices.saveToFolder = c.saveToFolder;
    choices.saveInPlace = c.saveInPlace;
    choices.outputFolder = c.outputFolder;
    // The base is the file name without its extension, so "/pics/a.JPG" gives "a" and the output
    // gets ".jpg" appended.
    std::string base = StripExtension(GetFileName(c.source));
    EXPECT_EQ(OutputPathFor(choices, c.source, base, ".jpg"), c.expected) << c.source << " " << c.outputFolder;
  }
}

// onYield runs while the file is being processed, so it sees the progress for the current item.
// With one item that is already 1/1, or 100, and the text names the file. After the run, progress
// goes back to 0 and the idle text.
TEST_F(EngineTest, OneItemListShowsFullProgressThenResets) {
  MakeJpeg(In("a.jpg"));
  double seenDuringYield = -1;
  std::string textDuringYield;
  ui_.onYield = [&] {
    seenDuringYield = ui_.ProgressValue();
    textDuringYield = ui_.ProgressText();
    EXPECT_TRUE(engine_.Running());
  };
  Run({In("a.jpg")});
  EXPECT_DOUBLE_EQ(seenDuringYield, 100.0);
  EXPECT_EQ(textDuringYield, "Processing: a.jpg");
  EXPECT_DOUBLE_EQ(ui_.ProgressValue(), 0.0);
  EXPECT_EQ(ui_.ProgressText(), kProgressIdleText);
  EXPECT_EQ(ui_.GetPointer(), Pointer::Default);
  EXPECT_EQ(ui_.messages, std::vector<std::string>{kMsgDone});
  EXPECT_FALSE(engine_.Running());
}

// Progress is the share of list items reached, in percent: with four items, 1/4 through 4/4 give
// 25, 50, 75 and 100.
TEST_F(EngineTest, ProgressCountsItemsOfTheList) {
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) MakeJpeg(In(n));
  Run({In("a.jpg"), In("b.jpg"), In("c.jpg"), In("d.jpg")});
  // Leaves out the final value, which is the reset to 0 and is checked on its own below.
  std::vector<double> during(ui_.progressValues.begin(), ui_.progressValues.end() - 1);
  EXPECT_EQ(during, (std::vector<double>{25, 50, 75, 100}));
  EXPECT_EQ(ui_.progressValues.back(), 0);
}

// Calling Run again from inside the yield re-enters the engine while Running() is true. The guard
// returns at once, so there is still one yield per outer file, and no extra reports or messages
// appear.
TEST_F(EngineTest, SecondClickDuringARunDoesNothing) {
  MakeJpeg(In("a.jpg"));
  MakeJpeg(In("b.jpg"));
  int nested = 0;
  ui_.onYield = [&] {
    ++nested;
    engine_.Run(ui_, list_);
  };
  Run({In("a.jpg"), In("b.jpg")});
  EXPECT_EQ(nested, 2);                 // one yield per file, no more
  EXPECT_EQ(ui_.reports.size(), 2u);    // the inner clicks reduced nothing
  EXPECT_EQ(ui_.messages, std::vector<std::string>{kMsgDone});
  EXPECT_FALSE(engine_.Running());
}

// The list shrinks while the first file is being processed, but the loop bound of 3 was read
// before that. Items 2 and 3 are still visited, and VectorList::Item raises subscript out of range
// for them. Each becomes a Failed report with an empty source and output plus an error box, and
// the run still ends with the done message.
TEST_F(EngineTest, ListShrinkingDuringTheRunSkipsTheVanishedItems) {
  MakeJpeg(In("a.jpg"));
  MakeJpeg(In("b.jpg"));
  MakeJpeg(In("c.jpg"));
  ui_.onYield = [&] {
    // The size check makes the shrink happen once; later yields see one item and leave the list
    // alone.
    if (list_.items.size() == 3) list_.items.resize(1);  // cleared while the first file runs
  };
  Run({In("a.jpg"), In("b.jpg"), In("c.jpg")});
  ASSERT_EQ(ui_.reports.size(), 3u);  // the count was read once
  EXPECT_EQ(ui_.reports[0].status, FileStatus::Reduced);
  for (int i : {1, 2}) {
    EXPECT_EQ(ui_.reports[i].status, FileStatus::Failed);
    EXPECT_TRUE(ui_.reports[i].source.empty());
    EXPECT_TRUE(ui_.reports[i].output.empty());  // a.jpg's path is not used again
  }
  ASSERT_EQ(ui_.errorBoxes.size(), 2u);
  for (const auto& box : ui_.errorBoxes) {
    EXPECT_EQ(box.line, 124);
    EXPECT_EQ(box.procedure, "PushButton2_Click");
    EXPECT_EQ(box.description, "Subscript out of range");
  }
  EXPECT_EQ(NamesIn(dir_ / "out"), std::set<std::string>{"a.jpg"});
  EXPECT_EQ(ui_.messages, std::vector<std::string>{kMsgDone});
}

TEST_F(EngineTest, FailedLoadWritesNothingAndLeavesTheSource) {
  // A truncated JPEG, a text file named .jpg, an empty file, a folder named
  // like a JPEG and a missing file: each gets the error box at the load
  // statement and no output; the next file is still reduced.
  auto whole = tvtest::EncodeJpeg(tvtest::MakeGradient(64, 48, 3), 90);
  // Keeping only the first half of the encoded bytes gives a file whose decoding ends early.
  tvtest::WriteAll(In("cut.jpg"), std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
  tvtest::WriteText(In("text.jpg"), "hello, I am not a picture\n");
  tvtest::WriteAll(In("empty.jpg"), {});
  fs::create_directory(In("folder.jpg"));
  MakeJpeg(In("good.jpg"));
  // Kept so the test can show that a failed load leaves the source unchanged, byte for byte.
  const auto cutBefore = tvtest::ReadAll(In("cut.jpg"));
  Run({In("cut.jpg"), In("text.jpg"), In("empty.jpg"), In("folder.jpg"), In("missing.jpg"), In("good.jpg")});
  // All five failures point at the same statement, and good.jpg, listed after them, is still
  // reduced, so one file's failure does not stop the run.
  ASSERT_EQ(ui_.errorBoxes.size(), 5u) << ui_.ErrorTexts();
  for (const auto& box : ui_.errorBoxes) EXPECT_EQ(box.line, 158) << box.description;
  EXPECT_NE(ui_.errorBoxes[0].description.find("Premature end"), std::string::npos) << ui_.ErrorTexts();
  EXPECT_NE(ui_.errorBoxes[1].description.find("Not a JPEG file"), std::string::npos) << ui_.ErrorTexts();
  EXPECT_NE(ui_.errorBoxes[2].description.find("empty"), std::string::npos) << ui_.ErrorTexts();
  EXPECT_NE(ui_.errorBoxes[3].description.find("folder"), std::string::npos) << ui_.ErrorTexts();
  EXPECT_NE(ui_.errorBoxes[4].description.find("File not found"), std::string::npos) << ui_.ErrorTexts();
  EXPECT_EQ(NamesIn(dir_ / "out"), std::set<std::string>{"good.jpg"});
  EXPECT_EQ(tvtest::ReadAll(In("cut.jpg")), cutBefore);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ui_.reports[i].status, FileStatus::Failed);
  EXPECT_EQ(ui_.reports[5].status, FileStatus::Reduced);
}

// A JPEG cut to two thirds of its length fails while loading, before anything is written. In
// place, the source therefore keeps its exact bytes and no temporary file appears beside it.
TEST_F(EngineTest, FailedLoadInPlaceLeavesTheSourceAsItWas) {
  auto whole = tvtest::EncodeJpeg(tvtest::MakeGradient(64, 48, 3), 90);
  std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + whole.size() * 2 / 3);
  tvtest::WriteAll(In("a.jpg"), cut);
  ui_.choices.saveToFolder = false;
  ui_.choices.saveInPlace = true;
  Run({In("a.jpg")});
  ASSERT_EQ(ui_.errorBoxes.size(), 1u);
  EXPECT_EQ(tvtest::ReadAll(In("a.jpg")), cut);
  EXPECT_EQ(NamesIn(dir_ / "in"), std::set<std::string>{"a.jpg"});
}

// A folder already occupying the output name makes the save fail even though the load succeeded.
// The error box points at the save statement rather than the load one, the folder is left as it
// was, and b.jpg is still reduced.
TEST_F(EngineTest, FailedSaveShowsTheEncoderErrorAtItsStatement) {
  MakeJpeg(In("a.jpg"));
  fs::create_directory(Out("a.jpg"));  // the output path is taken by a folder
  MakeJpeg(In("b.jpg"));
  Run({In("a.jpg"), In("b.jpg")});
  ASSERT_EQ(ui_.errorBoxes.size(), 1u);
  EXPECT_EQ(ui_.errorBoxes[0].line, 160);
  // rfind with position 0 equal to 0 is the starts-with test: only the fixed prefix is checked,
  // whatever detail follows it.
  EXPECT_EQ(ui_.errorBoxes[0].description.rfind("Cannot save the image. GDI+ Error:7", 0), 0u)
      << ui_.errorBoxes[0].description;
  EXPECT_EQ(ui_.reports[0].status, FileStatus::Failed);
  EXPECT_TRUE(fs::is_directory(Out("a.jpg")));
  EXPECT_EQ(ui_.reports[1].status, FileStatus::Reduced);
  EXPECT_EQ(ui_.messages, std::vector<std::string>{kMsgDone});
}

// The same source is reduced at quality 10 and then at 95 into the same output path, so the second
// run overwrites the first. A smaller file at the lower quality shows the chosen quality reaches
// the encoder.
TEST_F(EngineTest, QualityOfTheChoicesReachesTheEncoder) {
  MakeJpeg(In("a.jpg"));
  std::uintmax_t sizes[2] = {};
  int i = 0;
  for (int quality : {10, 95}) {
    ui_.choices.quality = quality;
    Run({In("a.jpg")});
    sizes[i++] = fs::file_size(Out("a.jpg"));
  }
  EXPECT_LT(sizes[0], sizes[1]);
}

}  // namespace
}  // namespace tv
