// The run's report as text lines or JSON.
#pragma once

#include <string>
#include <vector>

#include "app/engine/front_end.h"

namespace tv::cli {

// Text as a terminal line shows it safely: control characters (C0, DEL,
// C1) and bytes that are not UTF-8 become escapes (\n, \r, \t, \xHH) and a
// backslash becomes \\, so a file name can neither start a line of its own
// nor send the terminal commands.
std::string EscapeControlCharacters(const std::string& text);

// File names and messages are escaped as above; the JSON report escapes
// them as JSON does.
std::string FormatTextReport(const std::vector<FileReport>& reports);
std::string FormatJsonReport(const std::vector<FileReport>& reports, const std::vector<std::string>& messages);

}  // namespace tv::cli
