#include "app/cli/report.h"

#include <cstdio>

namespace tv::cli {
namespace {

const char* StatusName(FileStatus status) {
  switch (status) {
    case FileStatus::Reduced: return "reduced";
    case FileStatus::Skipped: return "skipped";
    case FileStatus::Failed: return "failed";
  }
  return "failed";
}

double PercentSaved(std::uintmax_t before, std::uintmax_t after) {
  if (before == 0) return 0.0;
  return (static_cast<double>(before) - static_cast<double>(after)) * 100.0 / static_cast<double>(before);
}

// Length of the well-formed UTF-8 sequence starting at text[i], or 0.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  std::size_t n = 0;
  unsigned lowest = 0;
  if (c >= 0xC2 && c <= 0xDF) n = 2, lowest = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, lowest = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, lowest = 0x10000;
  else return 0;
  if (i + n > text.size()) return 0;
  unsigned code = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

// File names on Linux are bytes; a name that is not UTF-8 would make the
// JSON invalid, so each stray byte becomes U+FFFD.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (std::size_t n = Utf8SequenceLength(text, i)) {
        out.append(text, i, n);
        i += n - 1;
      } else {
        out += "\\ufffd";
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// Error descriptions name their file for the error box; on a report line
// that already starts with the file, the repeat is left out.
std::string WithoutTrailingSource(const std::string& message, const std::string& source) {
  const std::string suffix = " (" + source + ")";
  if (!source.empty() && message.size() > suffix.size() &&
      message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0)
    return message.substr(0, message.size() - suffix.size());
  return message;
}

}  // namespace

std::string FormatTextReport(const std::vector<FileReport>& reports) {
  std::string out;
  std::uintmax_t before = 0, after = 0;
  int reduced = 0, failed = 0, skipped = 0;
  char line[256];
  for (const auto& r : reports) {
    std::string type = r.type.empty() ? "-" : r.type;
    switch (r.status) {
      case FileStatus::Reduced:
        ++reduced;
        before += r.bytesBefore;
        after += r.bytesAfter;
        std::snprintf(line, sizeof line, "%-7s %-4s %12ju -> %12ju  %6.1f%%  ", "reduced", type.c_str(), r.bytesBefore,
                      r.bytesAfter, PercentSaved(r.bytesBefore, r.bytesAfter));
        out += line + r.source + "\n";
        break;
      case FileStatus::Skipped:
        ++skipped;
        std::snprintf(line, sizeof line, "%-7s %-4s ", "skipped", type.c_str());
        out += line + r.source + "  (" + r.message + ")\n";
        break;
      case FileStatus::Failed:
        ++failed;
        std::snprintf(line, sizeof line, "%-7s %-4s ", "FAILED", type.c_str());
        out += line + r.source + "  (" + WithoutTrailingSource(r.message, r.source) + ")\n";
        break;
    }
  }
  std::snprintf(line, sizeof line, "total: %d reduced, %d skipped, %d failed; %ju -> %ju bytes (%.1f%% saved)\n",
                reduced, skipped, failed, before, after, PercentSaved(before, after));
  out += line;
  return out;
}

std::string FormatJsonReport(const std::vector<FileReport>& reports, const std::vector<std::string>& messages) {
  std::string out = "{\n  \"files\": [";
  std::uintmax_t before = 0, after = 0;
  int reduced = 0, failed = 0, skipped = 0;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const auto& r = reports[i];
    if (r.status == FileStatus::Reduced) {
      ++reduced;
      before += r.bytesBefore;
      after += r.bytesAfter;
    } else if (r.status == FileStatus::Failed) {
      ++failed;
    } else {
      ++skipped;
    }
    out += i ? ",\n    {" : "\n    {";
    out += "\"index\": " + std::to_string(r.index);
    out += ", \"source\": " + JsonString(r.source);
    out += ", \"type\": " + JsonString(r.type);
    out += ", \"status\": " + JsonString(StatusName(r.status));
    out += ", \"output\": " + JsonString(r.output);
    out += ", \"bytes_before\": " + std::to_string(r.bytesBefore);
    out += ", \"bytes_after\": " + std::to_string(r.bytesAfter);
    out += ", \"message\": " + JsonString(r.message) + "}";
  }
  out += reports.empty() ? "],\n" : "\n  ],\n";
  out += "  \"total\": {\"reduced\": " + std::to_string(reduced) + ", \"skipped\": " + std::to_string(skipped) +
         ", \"failed\": " + std::to_string(failed) + ", \"bytes_before\": " + std::to_string(before) +
         ", \"bytes_after\": " + std::to_string(after) + "},\n";
  out += "  \"messages\": [";
  for (std::size_t i = 0; i < messages.size(); ++i) out += (i ? ", " : "") + JsonString(messages[i]);
  out += "]\n}\n";
  return out;
}

}  // namespace tv::cli
