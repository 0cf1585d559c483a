// The run's report as text lines or JSON.
#pragma once

#include <string>
#include <vector>

#include "app/engine/front_end.h"

namespace tv::cli {

std::string FormatTextReport(const std::vector<FileReport>& reports);
std::string FormatJsonReport(const std::vector<FileReport>& reports, const std::vector<std::string>& messages);

}  // namespace tv::cli
