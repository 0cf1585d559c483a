// The sums over a run's file reports that both front ends show: counts by
// status and the bytes before and after. Written results (reduced, same
// size and larger) count with their sizes; a kept file counts as unchanged, since
// its output holds the source's bytes; failed, skipped and unfinished
// files add no bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "app/engine/front_end.h"

namespace tv {

struct RunTotals {
  int files = 0;
  int reduced = 0;
  int sameSize = 0;
  int larger = 0;
  int kept = 0;
  int skipped = 0;
  int failed = 0;
  int notDone = 0;
  std::uintmax_t bytesBefore = 0;
  std::uintmax_t bytesAfter = 0;

  void Add(const FileReport& report);
  static RunTotals Of(const std::vector<FileReport>& reports);
};

// The share of before saved by after, in percent; negative when after is
// larger; 0 when before is 0.
double PercentSaved(std::uintmax_t before, std::uintmax_t after);

// Lower-case name of a status as the reports print it: "reduced",
// "same size", "larger", "kept", "skipped", "failed", "not done".
const char* StatusName(FileStatus status);

}  // namespace tv
