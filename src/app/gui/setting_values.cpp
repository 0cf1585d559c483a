/*
 * Converts stored setting texts into numbers and truth values. ParseNumber trims the text, then
 * tries "&H" hexadecimal, "&O" octal or strict decimal. SettingToLong rounds the result and
 * narrows it to 32 bits. SettingToBool accepts True and False before trying a number. Text that
 * cannot be parsed throws Type mismatch, and ShortenTitle shortens a title by whole words.
 */
#include "app/gui/setting_values.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"

namespace tv {
namespace {

[[noreturn]] void TypeMismatch() { throw Error(kErrTypeMismatch, "Type mismatch"); }

bool ParseRadix(const QString& digits, int base, double& value) {
  if (digits.isEmpty()) return false;
  bool ok = false;
  const qulonglong v = digits.toULongLong(&ok, base);
  // Digits too long even for 64 bits fail here and end as Type mismatch, while a value past 32
  // bits raises Overflow instead.
  if (!ok) return false;
  // Hexadecimal and octal literals are 32-bit patterns: &HFFFFFFFF is -1.
  if (v > 0xFFFFFFFFull) Raise(ErrorNumber::Overflow);
  // Values above 0x7FFFFFFF are read as signed 32-bit, so &H80000000 gives -2147483648.
  value = v > 0x7FFFFFFFull ? static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)))
                            : static_cast<double>(v);
  return true;
}

// Strict decimal: [sign] digits [. digits] [e [sign] digits], at least one
// digit in the mantissa.
bool ParseDecimal(const QString& text, double& value) {
  int i = 0;
  const int n = static_cast<int>(text.size());
  auto digit = [&](int at) { return at < n && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9'); };
  if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
  int mantissaDigits = 0;
  while (digit(i)) ++i, ++mantissaDigits;
  if (i < n && text[i] == QLatin1Char('.')) {
    ++i;
    while (digit(i)) ++i, ++mantissaDigits;
  }
  // ".5" and "5." are accepted; "." and "-" alone are not.
  if (mantissaDigits == 0) return false;
  if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
    ++i;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
    // An exponent mark must be followed by digits, so "1e" and "1e+" are rejected.
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  // Any character left over fails the whole text, so "12abc" is Type mismatch rather than 12.
  if (i != n) return false;
  bool ok = false;
  value = text.toDouble(&ok);
  // A well-formed but huge value such as "1e400" is rejected as not a number.
  return ok && std::isfinite(value);
}

double ParseNumber(const QString& raw, bool& ok) {
  const QString text = raw.trimmed();
  double value = 0;
  ok = true;
  if (text.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)) {
    if (ParseRadix(text.mid(2), 16, value)) return value;
  } else if (text.startsWith(QLatin1String("&O"), Qt::CaseInsensitive)) {
    if (ParseRadix(text.mid(2), 8, value)) return value;
  } else if (ParseDecimal(text, value)) {
    return value;
  }
  ok = false;
  return 0;
}

}  // namespace

std::int32_t SettingToLong(const QString& text) {
  bool ok = false;
  const double value = ParseNumber(text, ok);
  if (!ok) TypeMismatch();
  // The clamp keeps the value inside RoundHalfEven's range, so huge values raise Overflow from
  // ToInt32. Ties round to even: 2.5 gives 2 and 3.5 gives 4.
  const double rounded = static_cast<double>(RoundHalfEven(std::clamp(value, -1e18, 1e18)));
  return ToInt32(static_cast<std::int64_t>(rounded));
}

bool SettingToBool(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  bool ok = false;
  const double value = ParseNumber(trimmed, ok);
  if (!ok) TypeMismatch();
  // Any nonzero number counts as true: "2" and "-0.5" give true, "0" gives false.
  return value != 0;
}

QString ShortenTitle(const QString& productTitle) {
  QString title = productTitle;
  int space = static_cast<int>(title.lastIndexOf(QLatin1Char(' ')));
  if (space < 0) return title;  // one word: nothing can be removed
  title.truncate(space);
  // "Alpha Beta Gamma" drops its last word once and becomes "Alpha Beta". Longer titles keep
  // losing words while they exceed 40 characters, and a single long word that is left is kept.
  while (title.size() > 40) {
    space = static_cast<int>(title.lastIndexOf(QLatin1Char(' ')));
    if (space < 0) break;
    title.truncate(space);
  }
  return title;
}

}  // namespace tv
