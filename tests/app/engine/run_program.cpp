/*
 * Starts programs with posix_spawn, using argv[0] as a path with no PATH search, and sets up their
 * standard streams through spawn file actions. RunProgram and RunToFile both go through Spawn,
 * which blocks until the child has ended and turns its wait status into an exit code. Captured
 * streams are written to files in a TempDir and read back only after the child has been reaped, so
 * the whole output is there. StartProgram leaves the child running, and WaitOrKill is what reaps
 * it later.
 */
#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/test_support.h"

// The calling process's environment, passed to a child whenever no environment of its own is
// given.
extern char** environ;

namespace tvtest {
namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes; a file that cannot be opened yields an empty string rather
  // than an error.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int Spawn(const std::vector<std::string>& argv, const std::filesystem::path& in, const std::filesystem::path& out,
          const std::filesystem::path& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With no input file the child reads /dev/null, so it never waits on the test process's own
  // stdin.
  posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp, so argv[0] must already be a usable path; a nonzero rc means no
  // child exists and nothing needs reaping.
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // Repeats the wait until waitpid succeeds, so an interrupted wait does not lose the child's
  // status.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal reports -1, the same value as a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& stdinPath) {
  TempDir dir;
  ProgramResult result;
  result.exitCode = Spawn(argv, stdinPath, dir / "out", dir / "err");
  result.out = Slurp(dir / "out");
  result.err = Slurp(dir / "err");
  return result;
}

pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // An empty env list inherits the caller's environment; stdin is left shared with the caller.
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool WaitOrKill(pid_t pid, int& status, int seconds) {
  // Polls every 10 ms for seconds * 100 rounds, so the default of 10 gives 1000 polls of about 10
  // s in all; with zero or fewer seconds the process is killed at once.
  for (int i = 0; i < seconds * 100; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return false;
}

// stderr is always captured to a temporary file, but it is read back only when err is given.
bool RunToFile(const std::vector<std::string>& argv, const std::filesystem::path& outPath, std::string* err) {
  TempDir dir;
  int code = Spawn(argv, {}, outPath, dir / "err");
  if (err) *err = Slurp(dir / "err");
  return code == 0;
}

}  // namespace tvtest
