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
#include <iterator>
#include <thread>

#include "png_test_support.h"
#include "run_program.h"
#include "support/png_fixtures.h"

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

// trimvane-cli on one PNG whose "OptiPNG" records its pid and hangs. The
// program's pid, and the tool's once it has started (0 when it never did,
// and the program is then stopped).
struct HangingRun {
  pid_t cli = -1;
  pid_t tool = 0;
};

HangingRun StartWithHangingTool(const tvtest::TempDir& dir) {
  fs::create_directory(dir / "out");
  tvtest::WriteText(dir / "a.png", "the hanging tool never reads this");
  const fs::path pidFile = dir / "tool.pid";
  pngtest::WriteScript(dir / "hang", "echo $$ > '" + pidFile.string() + "'\nexec sleep 60");
  HangingRun run;
  run.cli = tvtest::StartProgram({TRIMVANE_CLI_PATH, "--optipng", (dir / "hang").string(), "-o",
                                  (dir / "out").string(), "--", (dir / "a.png").string()});
  if (run.cli <= 0) return run;
  for (int i = 0; i < 1000 && run.tool <= 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    run.tool = ReadPid(pidFile);
  }
  if (run.tool <= 0) {
    run.tool = 0;
    int status = 0;
    tvtest::WaitOrKill(run.cli, status, 0);
  }
  return run;
}

TEST(PngCli, AnInterruptWhileAToolHangsLeavesNoToolAndNoWorkFolder) {
  // SIGHUP: the terminal was closed.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    tvtest::TempDir dir;
    pngtest::PrivateSystemTemp systemTemp;  // inherited by the program
    const HangingRun run = StartWithHangingTool(dir);
    ASSERT_GT(run.cli, 0);
    ASSERT_GT(run.tool, 0) << "the tool never started";
    EXPECT_EQ(systemTemp.Entries().size(), 1u);  // the run's work folder

    ASSERT_EQ(::kill(run.cli, sig), 0);
    int status = 0;
    ASSERT_TRUE(tvtest::WaitOrKill(run.cli, status)) << "trimvane-cli did not stop";
    // Stopped, not killed: the program reports and exits with 128 + the
    // signal's number, as a shell shows a command the signal ended.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig) << "status " << status;
    EXPECT_FALSE(Alive(run.tool));
    EXPECT_TRUE(systemTemp.Entries().empty());
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    if (Alive(run.tool)) ::kill(run.tool, SIGKILL);
  }
}

// Killed outright (SIGKILL), the program cannot clean up; the tool it was
// running still ends with it rather than running on alone.
TEST(PngCli, KilledOutrightTheRunningToolEndsToo) {
  tvtest::TempDir dir;
  pngtest::PrivateSystemTemp systemTemp;
  const HangingRun run = StartWithHangingTool(dir);
  ASSERT_GT(run.cli, 0);
  ASSERT_GT(run.tool, 0) << "the tool never started";
  ASSERT_EQ(::kill(run.cli, SIGKILL), 0);
  ::waitpid(run.cli, nullptr, 0);
  EXPECT_TRUE(pngtest::ProcessGone(run.tool));
  if (Alive(run.tool)) ::kill(run.tool, SIGKILL);
}

// Files shared out among workers: the missing tool is still told once,
// and every PNG file is copied through and reported as not reduced.
TEST(PngCli, WithSeveralWorkersAMissingOptiPngIsToldOnce) {
  tvtest::TempDir dir;
  pngtest::PrivateSystemTemp systemTemp;
  fs::create_directory(dir / "out");
  std::vector<std::string> args = {TRIMVANE_CLI_PATH, "-j", "3", "--optipng", (dir / "none").string(),
                                    "-o", (dir / "out").string(), "--"};
  for (int i = 0; i < 6; ++i) {
    fs::path file = dir / ("f" + std::to_string(i) + ".png");
    tvtest::WriteText(file, "png " + std::to_string(i));
    args.push_back(file.string());
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string stdoutPath = (dir / "stdout.txt").string();
  const std::string stderrPath = (dir / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t cli = -1;
  ASSERT_EQ(posix_spawn(&cli, args[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(::waitpid(cli, &status, 0), cli);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // files failed

  std::ifstream err(stderrPath);
  std::string text((std::istreambuf_iterator<char>(err)), {});
  std::size_t told = 0;
  for (std::size_t at = 0; (at = text.find("OptiPNG was not found", at)) != std::string::npos; ++at) ++told;
  EXPECT_EQ(told, 1u) << text;
  for (int i = 0; i < 6; ++i) {
    std::string name = "f" + std::to_string(i) + ".png";
    EXPECT_EQ(tvtest::ReadAll(dir / "out" / name), tvtest::ReadAll(dir / name));
  }
  std::ifstream out(stdoutPath);
  std::string report((std::istreambuf_iterator<char>(out)), {});
  std::size_t notFound = 0;
  for (std::size_t at = 0; (at = report.find("OptiPNG not found; copied unchanged", at)) != std::string::npos; ++at)
    ++notFound;
  EXPECT_EQ(notFound, 6u) << report;
  EXPECT_TRUE(systemTemp.Entries().empty());
}

// --tool-timeout: checked, and a tool past it is stopped and its file
// copied through and reported.
TEST(PngCli, ToolTimeoutIsCheckedAndApplied) {
  tvtest::TempDir dir;
  pngtest::PrivateSystemTemp systemTemp;
  fs::create_directory(dir / "out");
  const auto png = tvtest::EncodePng(tvtest::PatternPng(8, 8));
  tvtest::WriteAll(dir / "a.png", png);
  pngtest::WriteScript(dir / "hang", "exec sleep 60");
  auto cli = [&](const std::string& timeout) {
    return tvtest::RunProgram({TRIMVANE_CLI_PATH, "--optipng", (dir / "hang").string(), "--tool-timeout", timeout, "-o",
                               (dir / "out").string(), "--", (dir / "a.png").string()});
  };
  for (const char* bad : {"0", "-1", "x", "1e3", "", "2.5.1", "."}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(cli(bad).exitCode, 2);
  }
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  const tvtest::ProgramResult r = cli("0.3");
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("OptiPNG did not finish within the time limit of 0.3 seconds and was stopped; copied unchanged"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(tvtest::ReadAll(dir / "out" / "a.png"), png);
  EXPECT_TRUE(systemTemp.Entries().empty());
}

}  // namespace

