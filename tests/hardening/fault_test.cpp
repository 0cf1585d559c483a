// What failing writes and vanishing sources do to the user's files, for
// each of the four types: a full file system, a read-only output folder, a
// write that fails part-way, a source deleted while the run goes on. After
// each: no source is damaged, no half-written file sits at an output path,
// no temporary file is left, every file has its report and the run ends
// with "Done.".
//
// The full and read-only file systems are real tmpfs mounts, made in a
// private mount namespace of this test process (they vanish with it). The
// full disk is also made by the write hook of the safe-write helper, which
// works wherever the tests run; where mounting is not allowed the read-only
// folder comes from permission bits (which root ignores: then that case is
// skipped, saying why).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "base/safe_write.h"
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

// One file of each type, each a few KiB.
const std::vector<std::string> kSources = {"photo.jpg", "picture.bmp", "moving.gif", "image.png"};

void WriteSources(const fs::path& dir) {
  tvtest::WriteJpeg(dir / "photo.jpg", tvtest::MakeGradient(96, 64, 3), 95);
  tvtest::WriteAll(dir / "picture.bmp", tvtest::MakeBmp24(64, 48));
  std::vector<tvtest::GifFrameSpec> frames;
  for (int i = 0; i < 4; ++i) frames.push_back({i * 4, i * 2, 24, 16, -1, 10, static_cast<std::uint8_t>(i)});
  tvtest::WriteAll(dir / "moving.gif", tvtest::MakeGif(40, 24, frames));
  tvtest::WriteAll(dir / "image.png", tvtest::MakePng(64, 48));
}

std::map<std::string, std::vector<std::uint8_t>> Snapshot(const fs::path& dir) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().filename().string()] = tvtest::ReadAll(e.path());
  return files;
}

std::string Names(const std::map<std::string, std::vector<std::uint8_t>>& files) {
  std::string all;
  for (const auto& [name, bytes] : files) all += name + " ";
  return all;
}

// A private mount namespace for this process: mounts made here are seen
// by no other process and go away when it ends.
bool PrivateMountNamespace() {
  static const bool ok = [] {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  return ok;
}

// A tmpfs of the given size on dir, unmounted when the object goes away.
class Tmpfs {
 public:
  Tmpfs(const fs::path& dir, std::size_t bytes) : dir_(dir) {
    if (!PrivateMountNamespace()) {
      why_ = "no private mount namespace (" + std::string(std::strerror(errno)) + ")";
      return;
    }
    options_ = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options_.c_str()) != 0) {
      why_ = "mount of a tmpfs refused (" + std::string(std::strerror(errno)) + ")";
      return;
    }
    mounted_ = true;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  bool RemountReadOnly() {
    return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options_.c_str()) == 0;
  }
  // Writes a filler file until the file system has no room left.
  void Fill() {
    std::ofstream filler(dir_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }

 private:
  fs::path dir_;
  std::string options_;
  std::string why_;
  bool mounted_ = false;
};

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(in_);
    fs::create_directory(out_);
    WriteSources(in_);
  }
  void TearDown() override { SetWriteFailureAfterBytesForTesting(-1); }

  // The run over every source, results to `folder` (saved to a folder) or in place.
  void Run(const fs::path& sourceDir, const fs::path& folder, bool inPlace) {
    ui_ = FakeFrontEnd();
    ui_.choices.saveToFolder = !inPlace;
    ui_.choices.saveInPlace = inPlace;
    ui_.choices.outputFolder = folder.string();
    std::vector<std::string> items;
    for (const auto& name : kSources) items.push_back((sourceDir / name).string());
    list_.items = items;
    engine_.Run(ui_, list_);
  }

  // After a run in which every write failed.
  void ExpectEveryFileFailedCleanly(const std::map<std::string, std::vector<std::uint8_t>>& sourcesBefore,
                                    const fs::path& sourceDir,
                                    const std::map<std::string, std::vector<std::uint8_t>>& outputBefore,
                                    const fs::path& outDir) {
    ASSERT_EQ(ui_.reports.size(), kSources.size()) << "every file has its report";
    for (const auto& r : ui_.reports) {
      EXPECT_EQ(r.status, FileStatus::Failed) << r.source;
      EXPECT_FALSE(r.message.empty()) << r.source;
    }
    ASSERT_FALSE(ui_.messages.empty());
    EXPECT_EQ(ui_.messages.back(), "Done.") << "the run went on to its end";
    EXPECT_EQ(Snapshot(sourceDir), sourcesBefore) << "sources unchanged";
    // The output folder holds exactly what it held before: no result, no
    // partial file, no temporary file.
    const auto after = Snapshot(outDir);
    EXPECT_EQ(Names(after), Names(outputBefore));
    EXPECT_EQ(after, outputBefore);
    for (const auto& e : fs::directory_iterator(outDir))
      EXPECT_EQ(e.path().filename().string().find(".tvtmp-"), std::string::npos) << e.path();
  }

  TempDir dir_;
  fs::path in_ = dir_ / "in";
  fs::path out_ = dir_ / "out";
  FakeFrontEnd ui_;
  VectorList list_;
  ReductionEngine engine_;
};

// Older results already sit at the output paths; a failed write must leave
// them exactly as they were.
void WriteOlderResults(const fs::path& dir) {
  for (const auto& name : kSources) tvtest::WriteText(dir / name, "older result of " + name);
}

// A full disk comes two ways: a real tmpfs filled to the brim (where this
// process may mount one), and the safe-write helper's hook, which runs
// everywhere. Either way the files the test needs on the disk are written
// first; only then does the disk become full.
enum class FullDisk { Tmpfs, WriteHook };
void PrintTo(FullDisk disk, std::ostream* os) { *os << (disk == FullDisk::Tmpfs ? "tmpfs" : "write hook"); }

class FullDiskTest : public FaultTest, public ::testing::WithParamInterface<FullDisk> {
 protected:
  // Mounts the tmpfs on `dir` for the Tmpfs case; false (with the reason
  // in skipReason_) when it cannot be mounted here.
  bool PrepareDisk(const fs::path& dir) {
    if (GetParam() == FullDisk::WriteHook) return true;
    tmpfs_ = std::make_unique<Tmpfs>(dir, 256 * 1024);
    if (tmpfs_->mounted()) return true;
    skipReason_ = tmpfs_->why() + "; the full disk is covered by the write-hook case";
    return false;
  }
  // After the fixture files are in place: no room for anything more.
  void FillDisk() {
    if (tmpfs_) tmpfs_->Fill();
    else SetWriteFailureAfterBytesForTesting(0);
  }

  std::unique_ptr<Tmpfs> tmpfs_;
  std::string skipReason_;
};

TEST_P(FullDiskTest, FullFileSystemLosesNothing) {
  if (!PrepareDisk(out_)) GTEST_SKIP() << skipReason_;
  WriteOlderResults(out_);
  FillDisk();
  const auto sources = Snapshot(in_);
  const auto outputs = Snapshot(out_);
  Run(in_, out_, false);
  ExpectEveryFileFailedCleanly(sources, in_, outputs, out_);
  // The reason is given (the GIF path shows no box for a failed save; its
  // report says so).
  for (const auto& r : ui_.reports) {
    if (r.type == "gif") {
      EXPECT_EQ(r.message, "the optimised GIF could not be written");
    } else {
      EXPECT_NE(r.message.find("Disk full"), std::string::npos) << r.source << ": " << r.message;
    }
  }
}

TEST_P(FullDiskTest, FullFileSystemInPlaceKeepsEverySource) {
  // The sources themselves sit on the full file system and each result
  // would replace its source.
  if (!PrepareDisk(out_)) GTEST_SKIP() << skipReason_;
  WriteSources(out_);
  FillDisk();
  const auto before = Snapshot(out_);
  Run(out_, out_, true);
  ExpectEveryFileFailedCleanly(before, out_, before, out_);
}

INSTANTIATE_TEST_SUITE_P(Disk, FullDiskTest, ::testing::Values(FullDisk::Tmpfs, FullDisk::WriteHook),
                         [](const ::testing::TestParamInfo<FullDisk>& info) {
                           return std::string(info.param == FullDisk::Tmpfs ? "Tmpfs" : "WriteHook");
                         });

TEST_F(FaultTest, WritesFailingPartWayLeaveNothingBehind) {
  // Each result's first bytes are written, then the disk "fills up".
  for (long long after : {1LL, 100LL, 1000LL}) {
    SCOPED_TRACE("write fails after " + std::to_string(after) + " bytes");
    for (const auto& e : fs::directory_iterator(out_)) fs::remove(e.path());
    WriteOlderResults(out_);
    const auto sources = Snapshot(in_);
    const auto outputs = Snapshot(out_);
    SetWriteFailureAfterBytesForTesting(after);
    Run(in_, out_, false);
    SetWriteFailureAfterBytesForTesting(-1);
    // The first result may fit in the allowance; every other one fails.
    auto expectedOut = outputs;
    for (const auto& r : ui_.reports) {
      if (r.status == FileStatus::Reduced) {
        EXPECT_GT(fs::file_size(r.output), 0u);
        expectedOut[fs::path(r.output).filename().string()] = tvtest::ReadAll(r.output);
      }
    }
    int failed = 0;
    for (const auto& r : ui_.reports) failed += r.status == FileStatus::Failed;
    EXPECT_GE(failed, static_cast<int>(kSources.size()) - 1);
    EXPECT_EQ(Snapshot(in_), sources);
    EXPECT_EQ(Snapshot(out_), expectedOut) << "only whole results, the rest as before";
    EXPECT_EQ(ui_.messages.back(), "Done.");
  }
}

TEST_F(FaultTest, ReadOnlyOutputFolderLosesNothing) {
  auto ro = std::make_unique<Tmpfs>(out_, 1 << 20);
  if (ro->mounted()) {
    WriteOlderResults(out_);
    ASSERT_TRUE(ro->RemountReadOnly()) << std::strerror(errno);
  } else if (::geteuid() != 0) {
    WriteOlderResults(out_);
    fs::permissions(out_, fs::perms::owner_read | fs::perms::owner_exec);
  } else {
    GTEST_SKIP() << ro->why() << ", and permission bits do not stop root: no read-only folder to test";
  }
  const auto sources = Snapshot(in_);
  const auto outputs = Snapshot(out_);
  Run(in_, out_, false);
  ExpectEveryFileFailedCleanly(sources, in_, outputs, out_);
  if (!ro->mounted()) {
    fs::permissions(out_, fs::perms::owner_all);
    return;
  }

  // In place in a read-only folder of sources: every source stays as it was.
  ro.reset();
  ro = std::make_unique<Tmpfs>(out_, 1 << 20);
  ASSERT_TRUE(ro->mounted());
  WriteSources(out_);
  ASSERT_TRUE(ro->RemountReadOnly()) << std::strerror(errno);
  const auto before = Snapshot(out_);
  Run(out_, out_, true);
  ExpectEveryFileFailedCleanly(before, out_, before, out_);
}

TEST_F(FaultTest, SourceDeletedDuringTheRun) {
  // Each source in turn vanishes just before its turn; the others are
  // reduced, the vanished one fails with a reason and leaves no output.
  for (std::size_t victim = 0; victim < kSources.size(); ++victim) {
    SCOPED_TRACE(kSources[victim]);
    WriteSources(in_);
    for (const auto& e : fs::directory_iterator(out_)) fs::remove(e.path());
    ui_ = FakeFrontEnd();
    ui_.choices.outputFolder = out_.string();
    std::vector<std::string> items;
    for (const auto& name : kSources) items.push_back((in_ / name).string());
    list_.items = items;
    int yields = 0;
    const fs::path doomed = in_ / kSources[victim];
    // The run yields once per file, just before working on it.
    ui_.onYield = [&] {
      if (static_cast<std::size_t>(yields++) == victim) fs::remove(doomed);
    };
    engine_.Run(ui_, list_);
    ASSERT_EQ(ui_.reports.size(), kSources.size());
    for (std::size_t i = 0; i < kSources.size(); ++i) {
      const FileReport& r = ui_.reports[i];
      if (i == victim) {
        EXPECT_EQ(r.status, FileStatus::Failed);
        EXPECT_FALSE(r.message.empty());
        EXPECT_FALSE(fs::exists(out_ / kSources[i])) << "no output for a vanished source";
      } else {
        EXPECT_EQ(r.status, FileStatus::Reduced) << r.source << ": " << r.message;
      }
    }
    for (const auto& e : fs::directory_iterator(out_))
      EXPECT_EQ(e.path().filename().string().find(".tvtmp-"), std::string::npos) << e.path();
    EXPECT_EQ(ui_.messages.back(), "Done.");
  }
}

}  // namespace
}  // namespace tv
