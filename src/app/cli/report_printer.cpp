#include "app/cli/report_printer.h"

#include <algorithm>
#include <cstdio>

#include "app/cli/report.h"
#include "app/engine/run_totals.h"

namespace tv::cli {
namespace {

// Each piece is flushed: a reader at the other end of a pipe (or a run
// that is stopped) sees every file that ended.
void Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

constexpr const char* kDryRunNote = " (dry run: nothing was written)";

}  // namespace

void ReportPrinter::FileDone(const FileReport& report) {
  reports_.push_back(report);
  if (format_ == ReportFormat::JsonLines) Print(JsonFileObject(report) + "\n");
  else if (format_ == ReportFormat::Text && (!quiet_ || report.status == FileStatus::Failed))
    Print(FormatReportLine(report));
}

void ReportPrinter::Finish(const std::vector<std::string>& messages) {
  const RunTotals totals = RunTotals::Of(reports_);
  if (format_ == ReportFormat::Json) {
    std::vector<FileReport> inListOrder = reports_;
    std::stable_sort(inListOrder.begin(), inListOrder.end(),
                     [](const FileReport& a, const FileReport& b) { return a.index < b.index; });
    std::string json = FormatJsonReport(inListOrder, messages);
    // The document ends with the messages' "]\n}\n": the note follows them.
    if (dryRun_) json.replace(json.size() - 4, 4, "],\n  \"dry_run\": true\n}\n");
    Print(json);
  } else if (format_ == ReportFormat::JsonLines) {
    Print("{\"total\": " + JsonTotalObject(totals) + (dryRun_ ? ", \"dry_run\": true}\n" : "}\n"));
  } else {
    std::string line = FormatTotalLine(totals);
    if (dryRun_) line.insert(line.size() - 1, kDryRunNote);
    Print(line);
  }
}

}  // namespace tv::cli
