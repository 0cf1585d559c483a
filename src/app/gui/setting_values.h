// Turning stored setting texts into control values, with the classic
// conversion rules: a stored value that is not a number or a truth value is
// an error (the start-up shows it in the error box and goes on).
#pragma once

#include <QString>
#include <cstdint>

namespace tv {

// Error numbers of these conversions (besides Overflow).
inline constexpr int kErrTypeMismatch = 13;
inline constexpr int kErrInvalidPropertyValue = 380;

// A decimal number (surrounding blanks, a sign, a fraction and an exponent
// allowed; "&H" hexadecimal and "&O" octal too) rounded half to even.
// Raises Type mismatch (13) for anything else, Overflow (6) outside 32 bits.
std::int32_t SettingToLong(const QString& text);

// "True" / "False" in any case, or a number (true when not 0). Raises
// Type mismatch (13) for anything else.
bool SettingToBool(const QString& text);

// How a truth value is stored.
inline QString BoolText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// The caption of message boxes: the product title shortened from the end
// by whole words: the last word once, then more while it is longer than 40
// characters. A title without a space is kept whole.
QString ShortenTitle(const QString& productTitle);

}  // namespace tv
