/*
 * Sums a run's file reports into counts by status and byte totals; Of folds a list through Add,
 * and PercentSaved and StatusName turn the sums and statuses into what is shown.
 */
#include "app/engine/run_totals.h"

namespace tv {

void RunTotals::Add(const FileReport& report) {
  ++files;
  switch (report.status) {
    case FileStatus::Reduced:
    case FileStatus::SameSize:
    case FileStatus::Larger:
      // One increment picks the counter by status.
      ++(report.status == FileStatus::Reduced ? reduced : report.status == FileStatus::Larger ? larger : sameSize);
      bytesBefore += report.bytesBefore;
      bytesAfter += report.bytesAfter;
      break;
    case FileStatus::Kept:
      ++kept;
      bytesBefore += report.bytesBefore;
      // bytesBefore on both sides, so a kept file adds nothing to the saving.
      bytesAfter += report.bytesBefore;
      break;
    case FileStatus::Skipped: ++skipped; break;
    case FileStatus::Failed: ++failed; break;
    case FileStatus::NotDone: ++notDone; break;
  }
}

RunTotals RunTotals::Of(const std::vector<FileReport>& reports) {
  RunTotals totals;
  for (const FileReport& r : reports) totals.Add(r);
  return totals;
}

double PercentSaved(std::uintmax_t before, std::uintmax_t after) {
  if (before == 0) return 0.0;
  // For before 200 and after 150 this gives 25.0; after 250 gives -25.0.
  return (static_cast<double>(before) - static_cast<double>(after)) * 100.0 / static_cast<double>(before);
}

const char* StatusName(FileStatus status) {
  switch (status) {
    case FileStatus::Reduced: return "reduced";
    case FileStatus::SameSize: return "same size";
    case FileStatus::Larger: return "larger";
    case FileStatus::Kept: return "kept";
    case FileStatus::Skipped: return "skipped";
    case FileStatus::Failed: return "failed";
    case FileStatus::NotDone: return "not done";
  }
  // Reached only for a value outside the listed statuses.
  return "failed";
}

}  // namespace tv
