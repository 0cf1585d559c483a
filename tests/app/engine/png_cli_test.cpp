// trimvane-cli interrupted while a tool hangs: the tool is stopped and the
// work folder removed before the program ends by the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "png_test_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

pid_t ReadPid(const fs::path& path) {
  std::ifstream in(path);
  long pid = -1;
  std::string line;
  if (std::getline(in, line) && !line.empty() && in.good()) pid = std::stol(line);
  return static_cast<pid_t>(pid);
}

bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return !(close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z');
}

TEST(PngCli, AnInterruptWhileAToolHangsLeavesNoToolAndNoWorkFolder) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    tvtest::TempDir dir;
    pngtest::PrivateSystemTemp systemTemp;  // inherited by the program
    fs::create_directory(dir / "out");
    tvtest::WriteText(dir / "a.png", "the hanging tool never reads this");
    fs::path pidFile = dir / "tool.pid";
    pngtest::WriteScript(dir / "hang", "echo $$ > '" + pidFile.string() + "'\nexec sleep 60");

    std::vector<std::string> args = {TRIMVANE_CLI_PATH, "--optipng", (dir / "hang").string(),
                                     "-o",              (dir / "out").string(), "--", (dir / "a.png").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t cli = -1;
    ASSERT_EQ(posix_spawn(&cli, args[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    pid_t tool = -1;
    for (int i = 0; i < 1000 && tool <= 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      tool = ReadPid(pidFile);
    }
    if (tool <= 0) {
      ::kill(cli, SIGKILL);
      ::waitpid(cli, nullptr, 0);
      FAIL() << "the tool never started";
    }
    EXPECT_EQ(systemTemp.Entries().size(), 1u);  // the run's work folder

    ASSERT_EQ(::kill(cli, sig), 0);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 1000 && done == 0; ++i) {
      done = ::waitpid(cli, &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
      ::kill(cli, SIGKILL);
      ::waitpid(cli, nullptr, 0);
      FAIL() << "trimvane-cli did not stop";
    }
    EXPECT_TRUE(WIFSIGNALED(status));
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    EXPECT_FALSE(Alive(tool));
    EXPECT_TRUE(systemTemp.Entries().empty());
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    if (Alive(tool)) ::kill(tool, SIGKILL);
  }
}

}  // namespace
