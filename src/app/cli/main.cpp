// trimvane-cli: reduces web images from the command line with the same
// engine as the window.
//
//   trimvane-cli (-o DIR | --in-place) [OPTION]... [--] PATH...

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/cli/command_line.h"
#include "app/cli/console_front_end.h"
#include "app/cli/path_list.h"
#include "app/cli/report_printer.h"
#include "app/engine/engine.h"
#include "process/interrupt_cleanup.h"

int main(int argc, char** argv) {
  tv::cli::ParsedCommandLine parsed = tv::cli::ParseCommandLine(argc, argv);
  if (!parsed.run) return parsed.exitCode;
  const tv::cli::CommandLine& line = parsed.line;

  // Until the run starts nothing is written: a signal while the list is
  // read or a tree scanned ends the program at once.
  tv::EndOnTerminationSignals();
  tv::cli::PathList list;
  if (std::string error; !tv::cli::BuildPathList(line, list, error)) return tv::cli::UsageError(error);

  // From here Ctrl+C, kill or a closed terminal stops the run: the tools
  // are ended, the files in hand finish or are abandoned with nothing
  // half-written, and the report says which files were not done.
  tv::StopOnTerminationSignals();
  tv::cli::ReportPrinter printer(line.format, line.quiet, line.dryRun);
  tv::cli::ConsoleFrontEnd ui(line.choices, printer,
                              line.format == tv::cli::ReportFormat::Text && ::isatty(STDERR_FILENO), line.quiet);
  ui.SetFileCount(list.Count());
  tv::ReductionEngine engine(line.options);
  engine.RunParallel(ui, list, line.jobs);
  ui.EndProgress();
  printer.Finish(ui.messages());

  if (const int signal = tv::TerminationSignalReceived()) return 128 + signal;
  // A run refused before any file ("No files added.", a missing folder) fails.
  if (printer.reports().empty()) return 1;
  for (const auto& r : printer.reports())
    if (r.status == tv::FileStatus::Failed) return 1;
  return 0;
}
