// Runs a program directly (no shell, so odd file names stay literal) with
// its output captured in files. Shared by the engine and CLI tests.
#pragma once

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

// Runs argv with its stdout written to outPath; true on exit status 0.
bool RunToFile(const std::vector<std::string>& argv, const std::filesystem::path& outPath, std::string* err = nullptr);

}  // namespace tvtest
