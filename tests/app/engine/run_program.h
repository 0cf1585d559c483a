// Runs a program directly (no shell, so odd file names stay literal) with
// its output captured in files. Shared by the engine and CLI tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tvtest {

struct ProgramResult {
  int exitCode = -1;  // -1 when it could not start or was killed
  std::string out;
  std::string err;
};

// argv[0] is the program path. stdinPath, when not empty, is its input.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& stdinPath = {});

// Starts argv in the background, its output thrown away; env, when not
// empty, is its whole environment ("NAME=value"). Its pid, or -1.
pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
// Waits up to `seconds` for the process to end and gives its wait status.
// When it does not end, it is killed (SIGKILL) and reaped, and the result
// is false.
bool WaitOrKill(pid_t pid, int& status, int seconds = 10);

// Runs argv with its stdout written to outPath; true on exit status 0.
bool RunToFile(const std::vector<std::string>& argv, const std::filesystem::path& outPath, std::string* err = nullptr);

}  // namespace tvtest
