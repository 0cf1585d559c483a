/*
 * Exercises the sample-folder helpers. MakeSampleSnapshot records a folder's files as one
 * scrambled, "|"-separated list, and SampleFilesToAdd turns such a record back into paths of files
 * that still exist and are not yet in a given list. Each fixture builds a temporary Samples folder
 * with four files, one of them hidden, and a subfolder. FindSamplesFolder and FindBesideProgram
 * are checked for where they look relative to a program folder.
 */
#include "scan/sample_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "scan/scramble.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

using Names = std::vector<std::string>;

class Samples : public ::testing::Test {
 protected:
  // The subfolder and the hidden file let the tests show that folders are left out of the record
  // while hidden files are kept.
  void SetUp() override {
    fs::create_directories(dir_.path() / "Samples");
    for (const char* name : {"b.gif", "a.jpg", ".hidden.png", "c.bmp"}) tvtest::WriteText(folder() + name, "x");
    fs::create_directories(dir_.path() / "Samples" / "sub");
  }
  std::string folder() const { return dir_.str() + "/Samples/"; }

  tvtest::TempDir dir_;
};

TEST_F(Samples, RecordsEveryFileOfTheFolderScrambled) {
  const std::string snapshot = MakeSampleSnapshot(folder());
  // The record is in name order, so ".hidden.png" comes first, and "sub" is absent.
  EXPECT_EQ(UnscrambleText(snapshot, kSnapshotKey),
            folder() + ".hidden.png|" + folder() + "a.jpg|" + folder() + "b.gif|" + folder() + "c.bmp");
  EXPECT_EQ(MakeSampleSnapshot(dir_.str() + "/Samples"), snapshot);  // with or without the separator
}

TEST_F(Samples, AMissingOrEmptyFolderRecordsNothing) {
  EXPECT_EQ(MakeSampleSnapshot(dir_.str() + "/NoSuchFolder/"), "");
  fs::create_directories(dir_.path() / "Empty");
  EXPECT_EQ(MakeSampleSnapshot(dir_.str() + "/Empty/"), "");
  EXPECT_TRUE(SampleFilesToAdd("", {}).empty());
}

TEST_F(Samples, PressingTheButtonTwiceAddsEachFileOnce) {
  const std::string snapshot = MakeSampleSnapshot(folder());
  // The first call returns the samples missing from the list, in record order. After they are
  // appended, the second call finds nothing left.
  Names list{"/elsewhere/x.jpg", folder() + "b.gif"};  // one sample already listed
  Names first = SampleFilesToAdd(snapshot, list);
  EXPECT_EQ(first, (Names{folder() + ".hidden.png", folder() + "a.jpg", folder() + "c.bmp"}));
  list.insert(list.end(), first.begin(), first.end());
  EXPECT_TRUE(SampleFilesToAdd(snapshot, list).empty());
}

TEST_F(Samples, SkipsDeletedFilesAndNeverAddsFilesCopiedInLater) {
  const std::string snapshot = MakeSampleSnapshot(folder());
  fs::remove(folder() + "a.jpg");
  tvtest::WriteText(folder() + "new.jpg", "x");
  // Only paths in the snapshot count: the deleted a.jpg is dropped, and new.jpg, written after the
  // snapshot, is ignored.
  EXPECT_EQ(SampleFilesToAdd(snapshot, {}), (Names{folder() + ".hidden.png", folder() + "b.gif", folder() + "c.bmp"}));
}

TEST_F(Samples, ARepeatedPathInTheRecordIsAddedOnce) {
  const std::string record = folder() + "a.jpg|" + folder() + "a.jpg|" + folder() + "sub|";
  // The folder entry and the empty field after the last separator add nothing.
  EXPECT_EQ(SampleFilesToAdd(ScrambleText(record, kSnapshotKey), {}), Names{folder() + "a.jpg"});
}

TEST_F(Samples, AGarbageRecordAddsNothing) {
  // The stored text when the setting is absent, random bytes, and records
  // naming a folder or a relative path.
  std::mt19937 rng(7);
  std::string noise;
  // A fixed seed keeps the noise the same on every run.
  for (int i = 0; i < 4000; ++i) noise.push_back(static_cast<char>(rng() % 256));
  const fs::path before = fs::current_path();
  // With the current folder at the temporary directory, the relative "Samples/a.jpg" names an
  // existing file. An empty result therefore shows that relative paths are refused, not merely
  // missing.
  fs::current_path(dir_.path());
  for (const std::string& snapshot :
       {std::string("False"), noise, ScrambleText("/|/tmp|Samples/a.jpg||", kSnapshotKey), std::string("|||")}) {
    EXPECT_TRUE(SampleFilesToAdd(snapshot, {}).empty());
  }
  fs::current_path(before);
}

TEST(FindBesideProgram, PrefersTheProgramFolderThenTheInstalledShareFolder) {
  tvtest::TempDir dir;
  fs::create_directories(dir.path() / "bin");
  fs::create_directories(dir.path() / "share" / "trimvane" / "Samples");
  const std::string bin = dir.str() + "/bin";
  EXPECT_EQ(FindSamplesFolder(bin), dir.str() + "/share/trimvane/Samples/");
  fs::create_directories(dir.path() / "bin" / "Samples");
  EXPECT_EQ(FindSamplesFolder(bin), bin + "/Samples/");
  // FindBesideProgram returns the path in the program folder even when no such file exists.
  EXPECT_EQ(FindBesideProgram(bin + "/", "drag.ico"), bin + "/drag.ico");  // missing: still beside
}

}  // namespace
}  // namespace tv
