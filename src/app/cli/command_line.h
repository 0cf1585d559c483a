// trimvane-cli's options, read the GNU way (getopt_long): "--quality=80",
// "--quality 80", "-q80", "-q 80", options and paths in any order, "--"
// ending the options. A usage error is one line and a pointer to --help.
#pragma once

#include <string>
#include <vector>

#include "app/cli/report_printer.h"
#include "app/engine/engine.h"

namespace tv::cli {

struct CommandLine {
  RunChoices choices;
  EngineOptions options;
  ReportFormat format = ReportFormat::Text;
  bool quiet = false;
  bool dryRun = false;
  int jobs = 1;
  std::string extension = "*";  // -e
  std::vector<std::string> paths;
  // --files-from: files whose names (one a line, or NUL-ended with -0) are
  // added as paths are; "-" is standard input.
  std::vector<std::string> filesFrom;
  bool nullSeparated = false;
  // --tree-root: a named file below it keeps its sub-folder, as a file
  // found in a folder PATH does ("" for none).
  std::string treeRoot;
};

// What main does after reading the options: run with `line`, or end at
// once with `exitCode` (after --help, --version or a usage error, whose
// text has been printed).
struct ParsedCommandLine {
  bool run = false;
  int exitCode = 0;
  CommandLine line;
};

ParsedCommandLine ParseCommandLine(int argc, char** argv);

// Prints "trimvane-cli: MESSAGE" and the pointer to --help on stderr;
// returns the usage error's exit status, 2.
int UsageError(const std::string& message);

}  // namespace tv::cli
