// What the run does to the files around a result, for each of the four
// types and with one or several workers: a result never gains set-ID or
// sticky bits, a replaced file keeps its owner, in place a link stays a
// link and its file is reduced, a name differing only in letter case
// never destroys another file, and a source larger than the memory limit
// is refused before it is read. (Sources that are not regular files:
// cli_sources_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "base/limits.h"
#include "app/engine/engine.h"
#include "fake_front_end.h"
#include "fixtures.h"
#include "jpeg_fixtures.h"
#include "support/test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using tvtest::FakeFrontEnd;
using tvtest::TempDir;
using tvtest::VectorList;

struct TypeCase {
  std::string extension;
  std::function<void(const fs::path&)> make;
};

const std::vector<TypeCase>& Types() {
  static const std::vector<TypeCase> types = {
      {"jpg", [](const fs::path& p) { tvtest::WriteJpeg(p, tvtest::MakeGradient(96, 64, 3), 95); }},
      {"bmp", [](const fs::path& p) { tvtest::WriteAll(p, tvtest::MakeBmp24(64, 48)); }},
      {"gif",
       [](const fs::path& p) {
         std::vector<tvtest::GifFrameSpec> frames;
         for (int i = 0; i < 3; ++i) frames.push_back({i * 4, i * 2, 24, 16, -1, 10, static_cast<std::uint8_t>(i)});
         tvtest::WriteAll(p, tvtest::MakeGif(40, 24, frames));
       }},
      {"png", [](const fs::path& p) { tvtest::WriteAll(p, tvtest::MakePng(64, 48)); }},
  };
  return types;
}

struct stat Lstat(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::set<std::string> NamesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

mode_t Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Each test runs with one worker (the window's run) and with several
// (trimvane-cli -j).
class FileSafety : public ::testing::TestWithParam<int> {
 protected:
  void RunInPlace(const std::vector<std::string>& items) {
    ui_.choices.saveToFolder = false;
    ui_.choices.saveInPlace = true;
    Run(items);
  }
  void RunInto(const fs::path& folder, const std::vector<std::string>& items) {
    ui_.choices.saveToFolder = true;
    ui_.choices.saveInPlace = false;
    ui_.choices.outputFolder = folder.string();
    Run(items);
  }
  const FileReport& ReportOf(const std::string& source) const {
    for (const auto& r : ui_.reports)
      if (r.source == source) return r;
    ADD_FAILURE() << "no report for " << source;
    static const FileReport none;
    return none;
  }

  TempDir dir_;
  FakeFrontEnd ui_;

 private:
  void Run(const std::vector<std::string>& items) {
    ui_.reports.clear();
    ui_.errorBoxes.clear();
    ui_.messages.clear();
    VectorList list(items);
    ReductionEngine engine;
    engine.RunParallel(ui_, list, GetParam());
    ASSERT_EQ(ui_.reports.size(), items.size());
  }
};

INSTANTIATE_TEST_SUITE_P(Workers, FileSafety, ::testing::Values(1, 3),
                         [](const auto& info) { return "j" + std::to_string(info.param); });

TEST_P(FileSafety, InPlaceResultsNeverCarrySetIdOrStickyBits) {
  std::vector<std::string> items;
  for (const TypeCase& type : Types()) {
    const fs::path source = dir_ / ("program." + type.extension);
    type.make(source);
    ASSERT_EQ(::chmod(source.c_str(), 07755), 0);
    items.push_back(source.string());
  }
  RunInPlace(items);
  for (const std::string& item : items) {
    SCOPED_TRACE(item);
    EXPECT_EQ(ReportOf(item).status, FileStatus::Reduced) << ReportOf(item).message << ui_.ErrorTexts();
    const struct stat st = Lstat(item);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
  }
}

// A link in the output folder is replaced, never written through, and its
// mode is not read through it.
TEST_P(FileSafety, ALinkAtAnOutputPathIsReplacedAndGivesNoMode) {
  fs::create_directory(dir_ / "in");
  fs::create_directory(dir_ / "out");
  const fs::path program = dir_ / "program";
  tvtest::WriteText(program, "a set-user-ID program");
  ASSERT_EQ(::chmod(program.c_str(), 04755), 0);
  std::vector<std::string> items;
  for (const TypeCase& type : Types()) {
    type.make(dir_ / "in" / ("x." + type.extension));
    fs::create_symlink(program, dir_ / "out" / ("x." + type.extension));
    items.push_back((dir_ / "in" / ("x." + type.extension)).string());
  }
  RunInto(dir_ / "out", items);
  for (const TypeCase& type : Types()) {
    SCOPED_TRACE(type.extension);
    const struct stat st = Lstat(dir_ / "out" / ("x." + type.extension));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~Umask());
  }
  EXPECT_EQ(Lstat(program).st_mode & 07777, 04755u);
  EXPECT_EQ(tvtest::ReadAll(program).size(), std::string("a set-user-ID program").size());
}

TEST_P(FileSafety, InPlaceResultsKeepTheOwnerAndGroupOfTheSource) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root; not running as root";
  std::vector<std::string> items;
  for (const TypeCase& type : Types()) {
    const fs::path source = dir_ / ("photo." + type.extension);
    type.make(source);
    ASSERT_EQ(::chown(source.c_str(), 4242, 4343), 0);
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    items.push_back(source.string());
  }
  RunInPlace(items);
  for (const std::string& item : items) {
    SCOPED_TRACE(item);
    EXPECT_EQ(ReportOf(item).status, FileStatus::Reduced) << ReportOf(item).message << ui_.ErrorTexts();
    const struct stat st = Lstat(item);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

// In place through a link: the file the link leads to is replaced in its
// own folder, and the link stays a link. The report names that file.
TEST_P(FileSafety, InPlaceThroughALinkReducesTheFileItLeadsTo) {
  fs::create_directory(dir_ / "real");
  fs::create_directory(dir_ / "links");
  std::vector<std::string> items;
  std::vector<ino_t> inodes;
  for (const TypeCase& type : Types()) {
    const fs::path real = dir_ / "real" / ("photo." + type.extension);
    type.make(real);
    inodes.push_back(Lstat(real).st_ino);
    fs::create_symlink("../real/photo." + type.extension, dir_ / "links" / ("link." + type.extension));
    items.push_back((dir_ / "links" / ("link." + type.extension)).string());
  }
  RunInPlace(items);
  for (std::size_t i = 0; i < Types().size(); ++i) {
    const std::string& extension = Types()[i].extension;
    SCOPED_TRACE(extension);
    const FileReport& report = ReportOf(items[i]);
    EXPECT_EQ(report.status, FileStatus::Reduced) << report.message << ui_.ErrorTexts();
    const fs::path real = fs::canonical(dir_ / "real") / ("photo." + extension);
    EXPECT_EQ(report.output, real.string());
    EXPECT_TRUE(fs::is_symlink(items[i]));
    EXPECT_EQ(fs::read_symlink(items[i]), fs::path("../real/photo." + extension));
    EXPECT_NE(Lstat(real).st_ino, inodes[i]) << "the file was not replaced";
  }
  EXPECT_EQ(NamesIn(dir_ / "real"), (std::set<std::string>{"photo.jpg", "photo.bmp", "photo.gif", "photo.png"}));
  EXPECT_EQ(NamesIn(dir_ / "links"), (std::set<std::string>{"link.jpg", "link.bmp", "link.gif", "link.png"}));
}

// A link someone else planted is not followed to a file of another user.
TEST_P(FileSafety, InPlaceALinkOfAnotherUserToSomeoneElsesFileIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a link of another user needs root; not running as root";
  std::vector<std::string> items;
  for (const TypeCase& type : Types()) {
    const fs::path real = dir_ / ("root-owned." + type.extension);
    type.make(real);
    const fs::path link = dir_ / ("planted." + type.extension);
    fs::create_symlink(real, link);
    ASSERT_EQ(::lchown(link.c_str(), 4242, 4242), 0);
    items.push_back(link.string());
  }
  const std::set<std::string> before = NamesIn(dir_.path());
  std::vector<std::vector<std::uint8_t>> contents;
  for (const TypeCase& type : Types()) contents.push_back(tvtest::ReadAll(dir_ / ("root-owned." + type.extension)));
  RunInPlace(items);
  for (std::size_t i = 0; i < Types().size(); ++i) {
    SCOPED_TRACE(Types()[i].extension);
    const FileReport& report = ReportOf(items[i]);
    EXPECT_EQ(report.status, FileStatus::Failed);
    EXPECT_NE(report.message.find("it is not followed"), std::string::npos) << report.message;
    EXPECT_EQ(tvtest::ReadAll(dir_ / ("root-owned." + Types()[i].extension)), contents[i]);
    EXPECT_TRUE(fs::is_symlink(items[i]));
  }
  EXPECT_EQ(NamesIn(dir_.path()), before);
}

// photo.JPG in place: the result replaces photo.JPG itself. Another file
// spelt photo.jpg (a different picture) is left alone, and without one no
// second file appears.
TEST_P(FileSafety, InPlaceANameDifferingOnlyInCaseReplacesTheSourceItself) {
  for (const bool bystander : {false, true}) {
    SCOPED_TRACE(bystander ? "beside another file of the lower-case name" : "alone");
    const fs::path folder = dir_ / (bystander ? "with" : "alone");
    fs::create_directory(folder);
    std::vector<std::string> items;
    std::set<std::string> names;
    for (const TypeCase& type : Types()) {
      std::string upper = type.extension;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const fs::path source = folder / ("photo." + upper);
      type.make(source);
      items.push_back(source.string());
      names.insert("photo." + upper);
      if (bystander) {
        tvtest::WriteText(folder / ("photo." + type.extension), "another picture, kept");
        names.insert("photo." + type.extension);
      }
    }
    std::vector<ino_t> inodes;
    for (const std::string& item : items) inodes.push_back(Lstat(item).st_ino);
    RunInPlace(items);
    EXPECT_EQ(NamesIn(folder), names);
    for (std::size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(items[i]);
      const FileReport& report = ReportOf(items[i]);
      EXPECT_EQ(report.status, FileStatus::Reduced) << report.message << ui_.ErrorTexts();
      EXPECT_EQ(report.output, items[i]);
      EXPECT_NE(Lstat(items[i]).st_ino, inodes[i]) << "the source was not replaced";
      if (bystander) {
        const fs::path other = folder / ("photo." + Types()[i].extension);
        EXPECT_EQ(tvtest::ReadAll(other).size(), std::string("another picture, kept").size());
      }
    }
  }
}

// A file larger than the per-file memory limit is refused before it is
// read (a PNG is copied to the tool in pieces, never held whole).
TEST_P(FileSafety, AFileLargerThanTheMemoryLimitIsRefusedBeforeItIsRead) {
  ScopedLimits limits(kDefaultMaxFramePixels, 1 << 20);
  fs::create_directory(dir_ / "out");
  std::vector<std::string> items;
  for (const TypeCase& type : Types()) {
    if (type.extension == "png") continue;
    const fs::path source = dir_ / ("big." + type.extension);
    if (type.extension == "bmp") {
      tvtest::WriteAll(source, tvtest::MakeBmp24(1024, 1024));  // 3 MiB of pixel data
    } else {
      type.make(source);
      fs::resize_file(source, 3 << 20);  // the picture, then zeros
    }
    items.push_back(source.string());
  }
  RunInto(dir_ / "out", items);
  for (const std::string& item : items) {
    SCOPED_TRACE(item);
    const FileReport& report = ReportOf(item);
    EXPECT_EQ(report.status, FileStatus::Failed);
    EXPECT_NE(report.message.find("Image too large: the file has"), std::string::npos) << report.message;
    EXPECT_NE(report.message.find("MiB, more than the limit of 1 MiB"), std::string::npos)
        << report.message << "\n" << ui_.ErrorTexts();
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

}  // namespace
}  // namespace tv
