#include "app/cli/report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/engine/run_totals.h"

namespace tv::cli {
namespace {

// Length of the well-formed UTF-8 sequence starting at text[i], or 0.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  std::size_t n = 0;
  unsigned lowest = 0;
  // The lead byte sets the sequence length and the smallest code point that length may carry. For
  // example, E2 gives n = 3 and lowest 0x800. Leads C0, C1 and F5..FF, and continuation bytes
  // 80..BF standing as leads, return 0.
  if (c >= 0xC2 && c <= 0xDF) n = 2, lowest = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, lowest = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, lowest = 0x10000;
  else return 0;
  // A sequence cut off by the end of the text is not well formed, so a lone E2 at the end yields
  // 0.
  if (i + n > text.size()) return 0;
  // 0x7F >> n keeps only the lead byte's payload bits: the mask is 0x1F for n = 2, 0x0F for n = 3
  // and 0x07 for n = 4.
  unsigned code = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF (F4 90 80 80
  // gives 0x110000) and UTF-16 surrogates (ED A0 80 gives U+D800).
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
      // A valid sequence is copied as raw bytes and i skips its continuation bytes. Otherwise only
      // this one byte is replaced, and the next byte is judged afresh as a lead.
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

// True when every byte belongs to a well-formed UTF-8 sequence: the JSON
// string then holds the text exactly.
bool IsWellFormedUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x80) continue;
    const std::size_t n = Utf8SequenceLength(text, i);
    if (n == 0) return false;
    i += n - 1;
  }
  return true;
}

// A path's field, and beside it, when stray bytes had to become U+FFFD,
// "<key>_bytes": the exact bytes in standard base64, so a script can act
// on the very file.
std::string JsonPathFields(const char* key, const std::string& path) {
  std::string out = ", \"" + std::string(key) + "\": " + JsonString(path);
  // The base64 field appears only when JsonString had to replace a byte, so a well-formed path
  // yields just one field.
  if (!IsWellFormedUtf8(path)) out += ", \"" + std::string(key) + "_bytes\": \"" + Base64(path) + "\"";
  return out;
}

}  // namespace

std::string Base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every 3-byte group, including a short last one, yields 4 characters, so 4 input bytes reserve
  // 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // A group of n bytes yields n + 1 alphabet characters, and the rest are '='. For one byte
    // 0x4D, group is 0x4D0000, k = 0 picks index 0x13, k = 1 picks 0x10, then "==" follows.
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
  }
  return out;
}

std::string EscapeControlCharacters(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  char hex[8];
  const auto escapeByte = [&](unsigned char c) {
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Bytes that form no valid sequence are escaped one at a time, so the following byte gets
      // judged again. A valid sequence is kept unless it is a C1 control.
      const std::size_t n = Utf8SequenceLength(text, i);
      // U+0080..U+009F (C2 80..C2 9F) are the C1 controls.
      const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
      if (n == 0 || c1) {
        // When n is 0, one byte is escaped. For a C1 control both bytes are escaped, so C2 85
        // becomes \xc2\x85.
        for (std::size_t k = 0; k < (n ? n : 1); ++k) escapeByte(static_cast<unsigned char>(text[i + k]));
        i += (n ? n : 1) - 1;
      } else {
        out.append(text, i, n);
        i += n - 1;
      }
      continue;
    }
    // Unlike JsonString, a double quote passes through unchanged. Only the backslash is doubled,
    // so every \x, \n, \r or \t in the output is an escape this code made.
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) escapeByte(c);
        else out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

namespace {

// Error descriptions name their file for the error box; on a report line
// that already starts with the file, the repeat is left out.
std::string WithoutTrailingSource(const std::string& message, const std::string& source) {
  const std::string suffix = " (" + source + ")";
  // The suffix is cut only when the message is longer than it: with source a.gif, "Bad file
  // (a.gif)" becomes "Bad file". A message that is nothing but the suffix, or an empty source,
  // leaves the message as it is.
  if (!source.empty() && message.size() > suffix.size() &&
      message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0)
    return message.substr(0, message.size() - suffix.size());
  return message;
}

}  // namespace

std::string FormatReportLine(const FileReport& r) {
  std::string out;
  char line[256];
  // A report without a type, such as one for a file passed over before its type was known, shows
  // "-" so the columns stay aligned.
  std::string type = r.type.empty() ? "-" : r.type;
  switch (r.status) {
    case FileStatus::Reduced:
    case FileStatus::SameSize:
    case FileStatus::Larger:
    case FileStatus::Kept:
      // The padded status, type, sizes and percentage come before the name, so names of any length
      // never shift those columns.
      std::snprintf(line, sizeof line, "%-7s %-4s %12ju -> %12ju  %6.1f%%  ", StatusName(r.status), type.c_str(),
                    r.bytesBefore, r.bytesAfter, PercentSaved(r.bytesBefore, r.bytesAfter));
      out += line + EscapeControlCharacters(r.source);
      // A kept file says why; a written one only when there is a note
      // (the thorough GIF mode says which result it used).
      out += r.status == FileStatus::Kept || !r.message.empty() ? "  (" + EscapeControlCharacters(r.message) + ")\n"
                                                                : "\n";
      break;
    case FileStatus::Skipped:
    case FileStatus::NotDone:
      std::snprintf(line, sizeof line, "%-7s %-4s ", StatusName(r.status), type.c_str());
      out += line + EscapeControlCharacters(r.source) + "  (" + EscapeControlCharacters(r.message) + ")\n";
      break;
    case FileStatus::Failed:
      // A failure prints "FAILED" rather than StatusName, so it stands out in the status column.
      std::snprintf(line, sizeof line, "%-7s %-4s ", "FAILED", type.c_str());
      out += line + EscapeControlCharacters(r.source) + "  (" +
             EscapeControlCharacters(WithoutTrailingSource(r.message, r.source)) + ")\n";
      break;
  }
  return out;
}

std::string FormatTotalLine(const RunTotals& t) {
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line, "total: %d reduced, %d skipped, %d failed", t.reduced, t.skipped, t.failed);
  out += line;
  // Larger, kept and unfinished files are counted only when there are
  // any, so a line without them reads as it always has.
  if (t.sameSize > 0) out += ", " + std::to_string(t.sameSize) + " same size";
  if (t.larger > 0) out += ", " + std::to_string(t.larger) + " larger";
  if (t.kept > 0) out += ", " + std::to_string(t.kept) + " kept";
  if (t.notDone > 0) out += ", " + std::to_string(t.notDone) + " not done";
  // The byte totals and the percentage close the line, after any optional counts added above.
  std::snprintf(line, sizeof line, "; %ju -> %ju bytes (%.1f%% saved)\n", t.bytesBefore, t.bytesAfter,
                PercentSaved(t.bytesBefore, t.bytesAfter));
  out += line;
  return out;
}

std::string FormatTextReport(const std::vector<FileReport>& reports) {
  std::string out;
  for (const auto& r : reports) out += FormatReportLine(r);
  return out + FormatTotalLine(RunTotals::Of(reports));
}

std::string JsonFileObject(const FileReport& r) {
  // The keys come in a fixed order, and index ties each object to its place in the list.
  std::string out = "{\"index\": " + std::to_string(r.index);
  out += JsonPathFields("source", r.source);
  out += ", \"type\": " + JsonString(r.type);
  out += ", \"status\": " + JsonString(StatusName(r.status));
  out += JsonPathFields("output", r.output);
  out += ", \"bytes_before\": " + std::to_string(r.bytesBefore);
  out += ", \"bytes_after\": " + std::to_string(r.bytesAfter);
  out += ", \"message\": " + JsonString(r.message) + "}";
  return out;
}

std::string JsonTotalObject(const RunTotals& t) {
  return "{\"reduced\": " + std::to_string(t.reduced) + ", \"skipped\": " + std::to_string(t.skipped) +
         ", \"failed\": " + std::to_string(t.failed) + ", \"same_size\": " + std::to_string(t.sameSize) +
         ", \"larger\": " + std::to_string(t.larger) + ", \"kept\": " + std::to_string(t.kept) +
         ", \"not_done\": " + std::to_string(t.notDone) + ", \"bytes_before\": " + std::to_string(t.bytesBefore) +
         ", \"bytes_after\": " + std::to_string(t.bytesAfter) + "}";
}

std::string FormatJsonReport(const std::vector<FileReport>& reports, const std::vector<std::string>& messages) {
  std::string out = "{\n  \"files\": [";
  // Only objects after the first get a leading comma, so the array never ends with a comma.
  for (std::size_t i = 0; i < reports.size(); ++i) out += (i ? ",\n    " : "\n    ") + JsonFileObject(reports[i]);
  // An empty list closes on the same line as "[" and prints "[]".
  out += reports.empty() ? "],\n" : "\n  ],\n";
  out += "  \"total\": " + JsonTotalObject(RunTotals::Of(reports)) + ",\n";
  out += "  \"messages\": [";
  for (std::size_t i = 0; i < messages.size(); ++i) out += (i ? ", " : "") + JsonString(messages[i]);
  // ReportPrinter::Finish counts on these last four characters, "]\n}\n", when it inserts the
  // dry_run key.
  out += "]\n}\n";
  return out;
}

}  // namespace tv::cli
