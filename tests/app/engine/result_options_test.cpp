// The result options of a run: never larger (a result that is not smaller
// than its source is not kept) and keep times (a result gets its source's
// modification time), in place and with a chosen folder, for every type;
// the larger status without options; stopping a run between files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "app/engine/engine.h"
#include "app/engine/png_path.h"
#include "process/process_runner.h"
#include "fake_front_end.h"
#include "hardening/fixtures.h"
#include "jpeg_fixtures.h"
#include "support/test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// A fixed time in the past, with nanoseconds, so a kept time is told from
// the time of the write.
constexpr struct timespec kOldTime = {981173045, 123456789};  // 2001-02-03

void SetOldTimes(const std::string& path) {
  const struct timespec times[2] = {kOldTime, kOldTime};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

bool HasOldTime(const std::string& path) {
  const struct stat st = StatOf(path);
  return st.st_mtim.tv_sec == kOldTime.tv_sec && st.st_mtim.tv_nsec == kOldTime.tv_nsec;
}

std::set<std::string> NamesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A 2x2 GIF of 42 bytes with a 4-colour global table: the optimised file
// is larger.
std::vector<std::uint8_t> TinyGif() {
  return {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x81, 0, 0,  // screen 2x2, global table of 4
          0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,              // black, red, green, blue
          0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0,                       // image 2x2, no local table
          2, 3, 0x44, 0x34, 0x05, 0,                             // LZW min 2: clear 0 1 2 3 end
          0x3B};
}

class ResultOptionsTest : public tvtest::RunFixture<> {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    // An "OptiPNG" that leaves the work file as it is: the PNG result is
    // then exactly as large as its source.
    const fs::path tool = dir_ / "optipng-noop";
    tvtest::WriteText(tool, "#!/bin/sh\nexit 0\n");
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    EngineOptions options;
    options.png.optipng = tool.string();
    engine_.setOptions(options);
  }
  void InPlace() {
    ui_.choices.saveToFolder = false;
    ui_.choices.saveInPlace = true;
  }
  // A JPEG that the run at quality 20 makes smaller, or at 100 larger.
  void MakeJpeg(const std::string& path, int quality) const {
    tvtest::WriteJpeg(path, tvtest::MakeGradient(64, 48, 3), quality);
  }
};

// Every type whose result is not smaller: in place the source is not
// touched at all (same bytes, same inode, same time, no other file); with
// a chosen folder the output holds the source's bytes and, with keep
// times, its time. The report says kept, with the source's size and the
// size of the result that was not kept.
TEST_F(ResultOptionsTest, NeverLargerKeepsTheSourceForEveryType) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    bool equalSizeResult;  // the result is as large as the source, not larger
  };
  const Case cases[] = {
      {"grows.jpg", [this](const std::string& p) { MakeJpeg(p, 10); }, false},
      {"grows.bmp", [](const std::string& p) { tvtest::WriteAll(p, tvtest::MakeBmp24(2, 2)); }, false},
      {"grows.gif", [](const std::string& p) { tvtest::WriteAll(p, TinyGif()); }, false},
      {"same.png", [](const std::string& p) { tvtest::WriteAll(p, tvtest::MakePng(8, 8)); }, true},
  };
  for (bool inPlace : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (inPlace ? " in place" : " to a folder"));
      fs::remove_all(dir_ / "in");
      fs::remove_all(dir_ / "out");
      fs::create_directory(dir_ / "in");
      fs::create_directory(dir_ / "out");
      const std::string source = In(c.name);
      c.make(source);
      SetOldTimes(source);
      const auto bytes = tvtest::ReadAll(source);
      const struct stat before = StatOf(source);

      ui_ = tvtest::FakeFrontEnd();
      ui_.choices.saveToFolder = !inPlace;
      ui_.choices.saveInPlace = inPlace;
      ui_.choices.outputFolder = (dir_ / "out").string();
      ui_.choices.quality = 100;
      ui_.choices.neverLarger = true;
      ui_.choices.keepTimes = true;
      Run({source});

      ASSERT_EQ(ui_.reports.size(), 1u);
      const FileReport& r = ui_.reports[0];
      EXPECT_EQ(r.status, FileStatus::Kept) << r.message << ui_.ErrorTexts();
      EXPECT_EQ(r.bytesBefore, bytes.size());
      if (c.equalSizeResult) EXPECT_EQ(r.bytesAfter, bytes.size());
      else EXPECT_GT(r.bytesAfter, bytes.size());
      EXPECT_FALSE(r.message.empty());
      EXPECT_EQ(ui_.messages, std::vector<std::string>{kMsgDone});
      EXPECT_TRUE(ui_.errorBoxes.empty()) << ui_.ErrorTexts();

      EXPECT_EQ(tvtest::ReadAll(source), bytes);
      const struct stat after = StatOf(source);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_TRUE(HasOldTime(source));
      EXPECT_EQ(NamesIn(dir_ / "in"), std::set<std::string>{c.name});
      if (inPlace) {
        EXPECT_EQ(r.output, source);
        EXPECT_TRUE(fs::is_empty(dir_ / "out"));
      } else {
        EXPECT_EQ(r.output, Out(c.name));
        EXPECT_EQ(NamesIn(dir_ / "out"), std::set<std::string>{c.name});
        EXPECT_EQ(tvtest::ReadAll(Out(c.name)), bytes);
        EXPECT_TRUE(HasOldTime(Out(c.name)));
      }
    }
  }
}

// The options one at a time and together, on a result that shrinks and on
// one that grows, in place and to a folder.
TEST_F(ResultOptionsTest, EachOptionAloneAndTogether) {
  struct Case {
    bool grows, inPlace, neverLarger, keepTimes;
    FileStatus status;
  };
  const Case cases[] = {
      // Without options a larger result is written and called larger.
      {true, false, false, false, FileStatus::Larger},
      {true, true, false, false, FileStatus::Larger},
      {false, false, false, false, FileStatus::Reduced},
      // Keep times alone: written, with the source's time.
      {true, true, false, true, FileStatus::Larger},
      {false, true, false, true, FileStatus::Reduced},
      {false, false, false, true, FileStatus::Reduced},
      // Never larger alone: a smaller result is written as usual.
      {false, true, true, false, FileStatus::Reduced},
      {false, false, true, false, FileStatus::Reduced},
      {true, false, true, false, FileStatus::Kept},
      {true, true, true, false, FileStatus::Kept},
      // Both.
      {false, true, true, true, FileStatus::Reduced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "grows " << c.grows << " in place " << c.inPlace << " never larger "
                                    << c.neverLarger << " keep times " << c.keepTimes);
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
    const std::string source = In("photo.jpg");
    MakeJpeg(source, c.grows ? 10 : 95);
    SetOldTimes(source);
    const auto bytes = tvtest::ReadAll(source);

    ui_ = tvtest::FakeFrontEnd();
    ui_.choices.saveToFolder = !c.inPlace;
    ui_.choices.saveInPlace = c.inPlace;
    ui_.choices.outputFolder = (dir_ / "out").string();
    ui_.choices.quality = c.grows ? 100 : 20;
    ui_.choices.neverLarger = c.neverLarger;
    ui_.choices.keepTimes = c.keepTimes;
    Run({source});

    ASSERT_EQ(ui_.reports.size(), 1u);
    const FileReport& r = ui_.reports[0];
    EXPECT_EQ(r.status, c.status) << r.message;
    const std::string output = c.inPlace ? source : Out("photo.jpg");
    const auto written = tvtest::ReadAll(output);
    if (c.status == FileStatus::Kept) {
      EXPECT_EQ(written, bytes);
      // Nothing was rewritten in place, so the time is the old one even
      // without keep times; a copy in a folder is new.
      EXPECT_EQ(HasOldTime(output), c.inPlace || c.keepTimes);
      continue;
    }
    EXPECT_EQ(r.bytesAfter, written.size());
    EXPECT_NE(written, bytes);
    if (c.grows) EXPECT_GT(written.size(), bytes.size());
    else EXPECT_LT(written.size(), bytes.size());
    EXPECT_EQ(HasOldTime(output), c.keepTimes);
  }
}

TEST_F(ResultOptionsTest, NeverLargerInPlaceWritesNoFileUnderTheLowerCaseName) {
  // a.JPG would give a.jpg beside it; a result that is not kept gives none.
  MakeJpeg(In("a.JPG"), 10);
  InPlace();
  ui_.choices.quality = 100;
  ui_.choices.neverLarger = true;
  Run({In("a.JPG")});
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(ui_.reports[0].status, FileStatus::Kept);
  EXPECT_EQ(ui_.reports[0].output, In("a.JPG"));
  EXPECT_EQ(NamesIn(dir_ / "in"), std::set<std::string>{"a.JPG"});
}

TEST_F(ResultOptionsTest, KeptFileReplacesAStaleOutputAndIsNeverCopiedOntoItself) {
  // A result of an earlier run in the folder is replaced by the source.
  MakeJpeg(In("a.jpg"), 10);
  tvtest::WriteText(Out("a.jpg"), "stale");
  ui_.choices.quality = 100;
  ui_.choices.neverLarger = true;
  Run({In("a.jpg")});
  EXPECT_EQ(ui_.reports.at(0).status, FileStatus::Kept);
  EXPECT_EQ(tvtest::ReadAll(Out("a.jpg")), tvtest::ReadAll(In("a.jpg")));

  // The chosen folder is the source's own: the output is the source, which
  // stays the same file with the same time.
  SetOldTimes(In("a.jpg"));
  const ino_t inode = StatOf(In("a.jpg")).st_ino;
  ui_ = tvtest::FakeFrontEnd();
  ui_.choices.outputFolder = (dir_ / "in").string();
  ui_.choices.quality = 100;
  ui_.choices.neverLarger = true;
  Run({In("a.jpg")});
  EXPECT_EQ(ui_.reports.at(0).status, FileStatus::Kept);
  EXPECT_EQ(StatOf(In("a.jpg")).st_ino, inode);
  EXPECT_TRUE(HasOldTime(In("a.jpg")));
  EXPECT_EQ(NamesIn(dir_ / "in"), std::set<std::string>{"a.jpg"});
}

TEST_F(ResultOptionsTest, KeepTimesGivesEveryWrittenTypeItsSourceTime) {
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sources = {
      {"b.bmp", tvtest::MakeBmp24(40, 30)}, {"c.gif", TinyGif()}, {"d.png", tvtest::MakePng(8, 8)}};
  std::vector<std::string> items;
  for (const auto& [name, bytes] : sources) {
    tvtest::WriteAll(In(name), bytes);
    SetOldTimes(In(name));
    items.push_back(In(name));
  }
  MakeJpeg(In("a.jpg"), 95);
  SetOldTimes(In("a.jpg"));
  items.push_back(In("a.jpg"));
  ui_.choices.keepTimes = true;
  Run(items);
  ASSERT_EQ(ui_.reports.size(), items.size());
  for (const FileReport& r : ui_.reports) {
    SCOPED_TRACE(r.source);
    EXPECT_TRUE(r.status == FileStatus::Reduced || r.status == FileStatus::SameSize || r.status == FileStatus::Larger)
        << r.message;
    EXPECT_TRUE(HasOldTime(r.output));
  }
}

TEST_F(ResultOptionsTest, ResultOptionsDoNotHideFailures) {
  // A file that cannot be read fails as before; a later good one is kept.
  tvtest::WriteText(In("bad.jpg"), "not a jpeg");
  MakeJpeg(In("good.jpg"), 10);
  ui_.choices.quality = 100;
  ui_.choices.neverLarger = true;
  ui_.choices.keepTimes = true;
  Run({In("bad.jpg"), In("good.jpg")});
  ASSERT_EQ(ui_.reports.size(), 2u);
  EXPECT_EQ(ui_.reports[0].status, FileStatus::Failed);
  EXPECT_EQ(ui_.reports[1].status, FileStatus::Kept);
  EXPECT_EQ(NamesIn(dir_ / "out"), std::set<std::string>{"good.jpg"});
}

// A front end whose stop request the test decides.
class StoppingFrontEnd : public tvtest::FakeFrontEnd {
 public:
  std::function<bool()> stop;
  bool StopRequested() override { return stop && stop(); }
};

class StopTest : public tvtest::RunFixture<StoppingFrontEnd> {};

TEST_F(StopTest, TheFilesLeftAreReportedNotDoneAndStayAsTheyWere) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) tvtest::WriteJpeg(In(name), tvtest::MakeGradient(32, 24, 3));
  ui_.stop = [this] { return ui_.reports.size() >= 1; };
  Run({In("a.jpg"), In("b.jpg"), In("c.jpg")});
  ASSERT_EQ(ui_.reports.size(), 3u);
  EXPECT_EQ(ui_.reports[0].status, FileStatus::Reduced);
  for (int i : {1, 2}) {
    EXPECT_EQ(ui_.reports[i].status, FileStatus::NotDone);
    EXPECT_EQ(ui_.reports[i].index, i + 1);
    EXPECT_EQ(ui_.reports[i].source, In(i == 1 ? "b.jpg" : "c.jpg"));
  }
  EXPECT_EQ(NamesIn(dir_ / "out"), std::set<std::string>{"a.jpg"});
  // The run ends by saying it was stopped.
  EXPECT_EQ(ui_.messages, std::vector<std::string>{kMsgStopped});
  EXPECT_EQ(ui_.GetPointer(), Pointer::Default);
  EXPECT_FALSE(engine_.Running());
}

TEST_F(StopTest, APngWhoseToolIsStoppedIsAbandonedWithoutAResult) {
  // The stop comes while "OptiPNG" works on the file; the tool is ended
  // (as the window does) and nothing of the file is written.
  const fs::path tool = dir_ / "optipng-slow";
  tvtest::WriteText(tool, "#!/bin/sh\nexec sleep 30\n");
  fs::permissions(tool, fs::perms::owner_all);
  EngineOptions options;
  options.png.optipng = tool.string();
  engine_.setOptions(options);
  tvtest::WriteAll(In("a.png"), tvtest::MakePng(8, 8));
  bool stopping = false;
  ui_.stop = [&] { return stopping; };
  int yields = 0;
  ui_.onYield = [&] {
    if (++yields == 2) {  // the first is the run's own, before the file
      stopping = true;
      KillRunningProcessesForSignal();
    }
  };
  Run({In("a.png"), In("a.png")});
  ASSERT_EQ(ui_.reports.size(), 2u);
  EXPECT_EQ(ui_.reports[0].status, FileStatus::NotDone) << ui_.reports[0].message;
  EXPECT_EQ(ui_.reports[1].status, FileStatus::NotDone);
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
  EXPECT_EQ(ui_.messages, std::vector<std::string>{kMsgStopped});
}

}  // namespace
}  // namespace tv
