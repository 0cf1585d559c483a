// What the window shows of a run: one file's result in its row of the list,
// and the total line under the list.
#pragma once

#include <QString>
#include <cstdint>

#include "app/engine/front_end.h"
#include "app/engine/run_totals.h"

namespace tv {

// A size as the user reads it: "980 bytes", "12.3 kB", "4.1 MB" (1024
// bytes to the KB), in the user's number format.
QString SizeText(std::uintmax_t bytes);

// The result column of a file's row: "reduced 12.3 kB → 8.1 kB (34.1%
// saved)", "larger …", "kept …", "skipped: why", "failed: why", "not done".
QString ResultText(const FileReport& report);

// The line under the list: the count of files, the bytes before and after
// with the share saved, and the counts of failed, skipped and kept files
// (larger and unfinished files too when there are any).
QString TotalText(const RunTotals& totals);

}  // namespace tv
