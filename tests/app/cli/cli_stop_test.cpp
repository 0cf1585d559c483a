// trimvane-cli reports each file as it ends, and a termination signal
// stops the run with a report: the files done, "not done" for the rest,
// the total, and the exit status 128 + the signal's number. The program
// is read through a pipe, line by line, as a user's terminal or script
// reads it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "jpeg_fixtures.h"
#include "hardening/fixtures.h"
#include "support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The program with its stdout on a pipe this test reads.
class PipedRun {
 public:
  explicit PipedRun(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> argv = {TV_CLI_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
  }
  ~PipedRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }
  pid_t pid() const { return pid_; }
  // The next line without its newline; false at the end of the output.
  bool NextLine(std::string& line) {
    char* text = nullptr;
    std::size_t size = 0;
    const ssize_t n = ::getline(&text, &size, out_);
    if (n > 0) line.assign(text, static_cast<std::size_t>(n - (text[n - 1] == '\n' ? 1 : 0)));
    std::free(text);
    return n > 0;
  }
  std::string Rest() {
    std::string all, line;
    while (NextLine(line)) all += line + "\n";
    return all;
  }
  // The exit status (-1 when it did not exit by itself).
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
};

bool WaitForFile(const fs::path& path) {
  for (int i = 0; i < 3000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(path);
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// The pid the stand-in tool wrote (it may be writing it right now).
pid_t ReadPid(const fs::path& path) {
  for (int i = 0; i < 300; ++i) {
    std::ifstream in(path);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// The JPEG's line reaches the reader while the PNG after it is still in
// OptiPNG's hands: the stand-in tool goes on only once the test has read
// that line, and says so.
TEST(CliStop, EachFileIsReportedAsItEnds) {
  tvtest::TempDir dir;
  fs::create_directory(dir / "out");
  tvtest::WriteJpeg(dir / "a.jpg", tvtest::MakeGradient(40, 30, 3), 95);
  tvtest::WriteAll(dir / "b.png", tvtest::MakePng(16, 16));
  const fs::path readLine = dir / "read", sawIt = dir / "saw";
  tvtest::WriteScript(dir / "optipng", "i=0\nwhile [ ! -e '" + readLine.string() +
                                           "' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n"
                                           "[ -e '" +
                                           readLine.string() + "' ] && touch '" + sawIt.string() + "'\nexit 0\n");
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    fs::remove(readLine);
    fs::remove(sawIt);
    PipedRun run({"-j", jobs, "--optipng", (dir / "optipng").string(), "-o", (dir / "out").string(),
                  (dir / "a.jpg").string(), (dir / "b.png").string()});
    ASSERT_GT(run.pid(), 0);
    std::string first;
    ASSERT_TRUE(run.NextLine(first));
    EXPECT_TRUE(Contains(first, "a.jpg") && first.rfind("reduced", 0) == 0) << first;
    tvtest::WriteText(readLine, "");
    const std::string rest = run.Rest();
    EXPECT_EQ(run.Wait(), 0) << rest;
    EXPECT_TRUE(fs::exists(sawIt)) << "the first line came only after the tool had given up waiting";
    EXPECT_TRUE(Contains(rest, "b.png")) << rest;
    // The stand-in tool leaves the PNG file as it was.
    EXPECT_TRUE(Contains(rest, "total: 1 reduced, 0 skipped, 0 failed, 1 same size")) << rest;
  }
}

// A signal while OptiPNG works on the second file: the first file's line
// has come, the file in hand and those after it are not done, the total
// follows, the tool is gone and nothing half-written is left.
TEST(CliStop, ASignalStopsTheRunWithAReport) {
  const struct {
    int number;
    const char* name;
  } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& sig : signals) {
    for (const char* jobs : {"1", "2"}) {
      SCOPED_TRACE(std::string(sig.name) + " -j " + jobs);
      tvtest::TempDir dir;
      fs::create_directory(dir / "out");
      tvtest::WriteJpeg(dir / "a.jpg", tvtest::MakeGradient(40, 30, 3), 95);
      std::vector<std::string> args = {
          "-j", jobs, "--optipng", (dir / "optipng").string(), "-o", (dir / "out").string(), (dir / "a.jpg").string()};
      for (int i = 0; i < 4; ++i) {
        tvtest::WriteAll(dir / ("p" + std::to_string(i) + ".png"), tvtest::MakePng(16 + i, 16));
        args.push_back((dir / ("p" + std::to_string(i) + ".png")).string());
      }
      const fs::path pidFile = dir / "tool.pid";
      tvtest::WriteScript(dir / "optipng", "echo $$ > '" + pidFile.string() + "'\nexec sleep 30\n");
      PipedRun run(args);
      ASSERT_GT(run.pid(), 0);
      std::string first;
      ASSERT_TRUE(run.NextLine(first));
      EXPECT_TRUE(Contains(first, "a.jpg")) << first;
      ASSERT_TRUE(WaitForFile(pidFile)) << "the tool never started";
      const pid_t tool = ReadPid(pidFile);
      ASSERT_GT(tool, 0);
      ASSERT_EQ(::kill(run.pid(), sig.number), 0);
      const std::string rest = run.Rest();
      EXPECT_EQ(run.Wait(), 128 + sig.number) << rest;
      for (int i = 0; i < 4; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        EXPECT_TRUE(Contains(rest, "not done png  " + (dir / name).string()) ||
                    Contains(rest, "not done -    " + (dir / name).string()))
            << name << "\n"
            << rest;
      }
      EXPECT_TRUE(Contains(rest, "total: 1 reduced, 0 skipped, 0 failed, 4 not done")) << rest;
      for (int i = 0; i < 200 && Alive(tool); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_FALSE(Alive(tool)) << "the tool still runs";
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(dir / "out")) left.push_back(e.path().filename().string());
      EXPECT_EQ(left, std::vector<std::string>{"a.jpg"}) << "only the finished result is in the output folder";
    }
  }
}

}  // namespace
