// trimvane-cli given paths that are not regular files, and names that
// carry control characters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "fixtures.h"
#include "jpeg_fixtures.h"
#include "cli_run.h"
#include "support/test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TV_CLANG_ASAN 1
#endif
#endif
#ifndef TV_CLANG_ASAN
#define TV_CLANG_ASAN 0
#endif

namespace {

namespace fs = std::filesystem;

using tvtest::Cli;
using tvtest::Contains;

// The program under an address-space limit, so that one reading a device
// without end fails on its own instead of taking the machine's memory.
// AddressSanitizer reserves terabytes of address space for itself, so the
// sanitizer build runs without the limit.
tvtest::ProgramResult LimitedCli(std::vector<std::string> args) {
#if defined(__SANITIZE_ADDRESS__) || TV_CLANG_ASAN
  return Cli(std::move(args));
#else
  args.insert(args.begin(), {"/bin/sh", "-c", "ulimit -v 1048576 && exec \"$0\" \"$@\"", TV_CLI_PROGRAM});
  return tvtest::RunProgram(args);
#endif
}

// Watches FIFOs while the program runs. Opening one for writing without
// blocking succeeds only while someone has it open for reading: that is
// recorded, and the writer closed at once, so a reader that got that far
// sees the end of the data instead of waiting for ever.
class FifoWatch {
 public:
  explicit FifoWatch(std::vector<std::string> fifos) : fifos_(std::move(fifos)), thread_([this] { Watch(); }) {}
  ~FifoWatch() {
    done_ = true;
    thread_.join();
  }
  bool OpenedForReading() const { return opened_; }

 private:
  void Watch() {
    while (!done_) {
      for (const std::string& fifo : fifos_) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          opened_ = true;
          ::close(fd);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::vector<std::string> fifos_;
  std::atomic<bool> done_{false};
  std::atomic<bool> opened_{false};
  std::thread thread_;
};

// A FIFO (which would block a reader) and a link to /dev/zero (which never
// ends) under each type's name, with one worker and with several: each is
// refused without being opened for reading, saying what it is, and the
// regular files beside them are reduced as usual.
TEST(CliSources, FifosAndDevicesAreRefusedWithoutBeingRead) {
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    tvtest::TempDir dir;
    fs::create_directory(dir / "out");
    std::vector<std::string> args = {"-j", jobs, "-o", (dir / "out").string(), "--"};
    std::vector<std::string> fifos;
    for (const std::string extension : {"jpg", "bmp", "gif", "png"}) {
      const fs::path fifo = dir / ("pipe." + extension);
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      fifos.push_back(fifo.string());
      fs::create_symlink("/dev/zero", dir / ("zero." + extension));
      args.push_back(fifo.string());
      args.push_back((dir / ("zero." + extension)).string());
    }
    tvtest::WriteJpeg(dir / "photo.jpg", tvtest::MakeGradient(64, 48, 3), 95);
    args.push_back((dir / "photo.jpg").string());

    tvtest::ProgramResult r;
    bool opened = false;
    {
      FifoWatch watch(fifos);
      r = LimitedCli(args);
      opened = watch.OpenedForReading();
    }
    EXPECT_FALSE(opened) << "a FIFO was opened for reading";
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    for (const std::string extension : {"jpg", "bmp", "gif", "png"}) {
      SCOPED_TRACE(extension);
      EXPECT_TRUE(Contains(r.out, "pipe." + extension + "  (Path/File access error: " + (dir / "pipe.").string() +
                                      extension + " is a named pipe (FIFO), not a regular file; it is not read)"))
          << r.out;
      EXPECT_TRUE(Contains(r.out, (dir / "zero.").string() + extension + " is a device, not a regular file")) << r.out;
    }
    EXPECT_TRUE(Contains(r.out, "total: 1 reduced, 0 skipped, 8 failed")) << r.out;
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(dir / "out")) written.push_back(e.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{"photo.jpg"});
  }
}

// A file name with a line break and terminal commands in it cannot add a
// line to the report or to the messages, nor reach the terminal raw.
TEST(CliSources, ControlCharactersInNamesAreEscapedInTheTextReportAndMessages) {
  tvtest::TempDir dir;
  fs::create_directory(dir / "out");
  const std::string name = "x\nreduced jpg 1 -> 1 100.0% forged\x1b[2J\x7f\xc2\x9b.gif";
  tvtest::WriteText(dir / name, "not a GIF file");
  tvtest::ProgramResult r = Cli({"-o", (dir / "out").string(), "--", (dir / name).string()});
  EXPECT_EQ(r.exitCode, 1);
  const std::string shown = "x\\nreduced jpg 1 -> 1 100.0% forged\\x1b[2J\\x7f\\xc2\\x9b.gif";
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
  EXPECT_TRUE(Contains(r.out, "FAILED  gif  " + dir.str() + "/" + shown)) << r.out;
  EXPECT_TRUE(Contains(r.err, "Error loading gif file: " + dir.str() + "/" + shown + "\n")) << r.err;
  for (const std::string& output : {r.out, r.err}) {
    EXPECT_FALSE(Contains(output, "\x1b")) << output;
    EXPECT_FALSE(Contains(output, "\n" "reduced jpg 1")) << output;
  }
}

}  // namespace
