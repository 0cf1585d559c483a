// Prints the run's report on stdout while the run goes on: each file's
// line (or JSON object) as the file ends, the total once the run is over.
// The whole-document JSON report is one document, so it comes at the end.
#pragma once

#include <string>
#include <vector>

#include "app/engine/front_end.h"

namespace tv::cli {

enum class ReportFormat { Text, Json, JsonLines };

class ReportPrinter {
 public:
  // quiet: the text report shows only the failed files and the total.
  // dryRun: the total says that nothing was written.
  ReportPrinter(ReportFormat format, bool quiet, bool dryRun) : format_(format), quiet_(quiet), dryRun_(dryRun) {}

  // Prints the file's line (text, JSON lines) at once and keeps it for the
  // total.
  void FileDone(const FileReport& report);
  // The total (text, JSON lines) or the whole JSON document, files in list
  // order.
  void Finish(const std::vector<std::string>& messages);

  const std::vector<FileReport>& reports() const { return reports_; }

 private:
  ReportFormat format_;
  bool quiet_;
  bool dryRun_;
  std::vector<FileReport> reports_;
};

}  // namespace tv::cli
