// trimvane-cli run by root over a folder that an ordinary user owns and
// changes while the run goes on: links planted in the tree, a file swapped
// for a link, the folder swapped for a link to one of root's folders. The
// run reads and writes only inside the folder it was given, and never
// through another user's link to root's files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "fixtures.h"
#include "jpeg_fixtures.h"
#include "cli_run.h"
#include "support/other_user.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

using tvtest::Cli;
using tvtest::Contains;

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Width and height from a JPEG's frame header; {0, 0} when there is none.
std::pair<int, int> JpegSize(const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 2; i + 9 < bytes.size();) {
    if (bytes[i] != 0xFF) return {0, 0};
    const int marker = bytes[i + 1];
    const std::size_t length = (bytes[i + 2] << 8) | bytes[i + 3];
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
      return {(bytes[i + 7] << 8) | bytes[i + 8], (bytes[i + 5] << 8) | bytes[i + 6]};
    i += 2 + length;
  }
  return {0, 0};
}

// The file's bytes when it is a regular file (never through a link, which
// the user may put there at any moment); empty otherwise.
std::vector<std::uint8_t> ReadRegularFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::pread(fd, bytes.data(), bytes.size(), 0))));
  }
  if (fd >= 0) ::close(fd);
  return bytes;
}

class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    user_ = tvtest::FindOtherUser(why);
    if (!user_) GTEST_SKIP() << why;
    // The user may reach their folder; root's own folder is root's alone.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    fs::create_directory(pics_);
    ASSERT_EQ(::chown(pics_.c_str(), user_->uid, user_->gid), 0);
    fs::create_directory(private_);
    ASSERT_EQ(::chmod(private_.c_str(), 0700), 0);
    tvtest::WriteJpeg(private_ / "secret.jpg", tvtest::MakeGradient(48, 40, 3));
    tvtest::WriteAll(private_ / "secret.bmp", tvtest::MakeBmp24(48, 40));
    ASSERT_EQ(::chmod((private_ / "secret.jpg").c_str(), 0600), 0);
    secretJpg_ = tvtest::ReadAll(private_ / "secret.jpg");
    secretBmp_ = tvtest::ReadAll(private_ / "secret.bmp");
  }

  // Something the user does in their folder, as the user.
  void AsUser(const std::function<bool()>& fn) { ASSERT_TRUE(tvtest::RunAsUser(*user_, fn)); }

  void ExpectSecretsUntouched() {
    EXPECT_EQ(NamesIn(private_), (std::set<std::string>{"secret.jpg", "secret.bmp"}));
    EXPECT_EQ(tvtest::ReadAll(private_ / "secret.jpg"), secretJpg_);
    EXPECT_EQ(tvtest::ReadAll(private_ / "secret.bmp"), secretBmp_);
  }

  tvtest::TempDir dir_;
  fs::path pics_ = dir_ / "pics";
  fs::path private_ = dir_ / "private";
  std::optional<tvtest::OtherUser> user_;
  std::vector<std::uint8_t> secretJpg_;
  std::vector<std::uint8_t> secretBmp_;
};

// A link to root's folder planted in the scanned tree is not searched; the
// report says so. The user's own picture is reduced.
TEST_F(SharedFolder, AFolderLinkInTheScannedTreeIsReportedAndNotFollowed) {
  const fs::path evil = pics_ / "evil";
  const fs::path own = pics_ / "own.jpg";
  AsUser([&] {
    tvtest::WriteJpeg(own, tvtest::MakeGradient(32, 32, 3));
    return ::symlink(private_.c_str(), evil.c_str()) == 0;
  });
  fs::create_directory(dir_ / "out");
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "--in-place" : "-o");
    const tvtest::ProgramResult r = inPlace ? Cli({"--in-place", pics_.string()})
                                            : Cli({"-o", (dir_ / "out").string(), pics_.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "skipped") && Contains(r.out, "a link to a folder")) << r.out;
    EXPECT_TRUE(Contains(r.out, "own.jpg")) << r.out;
    EXPECT_FALSE(Contains(r.out, "secret")) << r.out;
    ExpectSecretsUntouched();
  }
  EXPECT_EQ(NamesIn(dir_ / "out"), (std::set<std::string>{"own.jpg"}));
}

// The user swaps their picture for a link to root's picture and back, over
// and over, while root reduces it again and again, in place and into a
// folder of root's. Root's picture is never read through the link: it
// stays as it was, and no result is made from it.
TEST_F(SharedFolder, AFileSwappedForALinkWhileTheRunOpensItIsNeverReadThroughTheLink) {
  const fs::path name = pics_ / "z.jpg";
  const fs::path out = dir_ / "out";
  fs::create_directory(out);
  AsUser([&] {
    tvtest::WriteJpeg(name, tvtest::MakeGradient(32, 32, 3));
    return true;
  });
  const std::vector<std::uint8_t> own = tvtest::ReadAll(name);
  const pid_t swapper = tvtest::StartAsUser(*user_, [&] {
    const fs::path link = pics_ / ".link", copy = pics_ / ".copy";
    for (int round = 0; round < 100000 && !fs::exists(pics_ / ".stop"); ++round) {
      ::unlink(link.c_str());
      if (::symlink((private_ / "secret.jpg").c_str(), link.c_str()) == 0) ::rename(link.c_str(), name.c_str());
      tvtest::WriteAll(copy, own);
      ::rename(copy.c_str(), name.c_str());
    }
  });
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "--in-place" : "-o");
    for (int run = 0; run < 40; ++run) {
      const tvtest::ProgramResult r =
          inPlace ? Cli({"--in-place", name.string()}) : Cli({"-o", out.string(), name.string()});
      for (const fs::path& folder : {pics_, out}) {
        for (const std::string& left : NamesIn(folder)) {
          const auto size = JpegSize(ReadRegularFile(folder / left));
          EXPECT_NE(size, std::make_pair(48, 40)) << (folder / left) << " was made from root's picture\n" << r.out;
        }
      }
    }
  }
  AsUser([&] {
    tvtest::WriteText(pics_ / ".stop", "");
    return true;
  });
  EXPECT_TRUE(tvtest::WaitForChild(swapper));
  ExpectSecretsUntouched();
}

// While root's run reduces the user's picture, the user renames its folder
// away and puts a link to root's folder in its place. The result goes to
// the folder that was opened (now under its new name); root's file of the
// same name is not replaced.
TEST_F(SharedFolder, AFolderSwappedForALinkDuringTheWorkChangesNothingOutsideIt) {
  struct Case {
    const char* how;
    bool scanned;
  };
  for (const Case& c : {Case{"the file named", false}, Case{"the folder scanned", true}}) {
    SCOPED_TRACE(c.how);
    const fs::path rootsFolder = dir_ / (std::string("roots-") + (c.scanned ? "scan" : "named"));
    fs::create_directory(rootsFolder);
    tvtest::WriteJpeg(rootsFolder / "big.jpg", tvtest::MakeGradient(40, 40, 3));
    const std::vector<std::uint8_t> rootsBig = tvtest::ReadAll(rootsFolder / "big.jpg");
    const fs::path sub = pics_ / "sub";
    const fs::path away = pics_ / "away";
    AsUser([&] {
      fs::create_directory(sub);
      tvtest::WriteJpeg(sub / "big.jpg", tvtest::MakeGradient(1600, 1600, 3));
      return true;
    });
    // The user watches their picture and swaps the folder as soon as the
    // run opens it for reading, long before the result is written.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t swapper = tvtest::StartAsUser(*user_, [&] {
      const int watch = ::inotify_init1(IN_CLOEXEC);
      if (watch < 0 || ::inotify_add_watch(watch, (sub / "big.jpg").c_str(), IN_OPEN) < 0) ::_exit(3);
      (void)!::write(ready[1], "r", 1);
      char events[4096];
      if (::read(watch, events, sizeof events) <= 0) ::_exit(4);
      if (::rename(sub.c_str(), away.c_str()) != 0 || ::symlink(rootsFolder.c_str(), sub.c_str()) != 0) ::_exit(5);
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    const tvtest::ProgramResult r =
        Cli({"--in-place", c.scanned ? pics_.string() : (sub / "big.jpg").string()});
    EXPECT_TRUE(tvtest::WaitForChild(swapper)) << "the folder was not swapped during the run";
    EXPECT_EQ(tvtest::ReadAll(rootsFolder / "big.jpg"), rootsBig) << r.out << r.err;
    EXPECT_EQ(NamesIn(rootsFolder), (std::set<std::string>{"big.jpg"}));
    EXPECT_EQ(JpegSize(tvtest::ReadAll(away / "big.jpg")), std::make_pair(1600, 1600));
    EXPECT_TRUE(Contains(r.out, "reduced") || Contains(r.out, "larger")) << r.out << r.err;
    // Cleared for the next case.
    fs::remove(sub);
    fs::remove_all(away);
  }
}

}  // namespace
