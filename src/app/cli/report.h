// The run's report as text lines or JSON.
#pragma once

#include <string>
#include <vector>

#include "app/engine/front_end.h"
#include "app/engine/run_totals.h"

namespace tv::cli {

// Text as a terminal line shows it safely: control characters (C0, DEL,
// C1) and bytes that are not UTF-8 become escapes (\n, \r, \t, \xHH) and a
// backslash becomes \\, so a file name can neither start a line of its own
// nor send the terminal commands.
std::string EscapeControlCharacters(const std::string& text);

// Standard base64 (RFC 4648, with "=" padding) of the bytes.
std::string Base64(const std::string& bytes);

// File names and messages are escaped as above; the JSON report escapes
// them as JSON does. JSON strings are UTF-8, so a path that is not
// well-formed UTF-8 shows each stray byte as U+FFFD in "source" (or
// "output") and gets "source_bytes" (or "output_bytes") beside it: the
// path's exact bytes in standard base64. Control characters need no such
// field: JSON's \u escapes keep them exactly.
std::string FormatTextReport(const std::vector<FileReport>& reports);
std::string FormatJsonReport(const std::vector<FileReport>& reports, const std::vector<std::string>& messages);

// The pieces of those reports: one file's text line, the text total line
// (each ending in a newline), one file's JSON object and the JSON object
// of the totals (without a newline).
std::string FormatReportLine(const FileReport& report);
std::string FormatTotalLine(const RunTotals& totals);
std::string JsonFileObject(const FileReport& report);
std::string JsonTotalObject(const RunTotals& totals);

}  // namespace tv::cli
