// trimvane-cli as the hardening tests run it: a program started directly
// (no shell, so odd names stay literal), its output captured.
#pragma once

#include <string>
#include <vector>

#include "run_program.h"

namespace tvtest {

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline ProgramResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), TV_CLI_PROGRAM);
  return RunProgram(args);
}

}  // namespace tvtest
