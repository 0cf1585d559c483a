/*
 * Decodes names to characters, folds their case and matches them against "*"/"?" patterns.
 * MatchesNamePattern runs both the name and the pattern through FoldedName, so they compare on the
 * same folded characters.
 */
#include "scan/name_pattern.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace tv {

std::u32string DecodeName(const std::string& text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char b = s[i];
    // The lead byte sets the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4, and any
    // other lead byte gives 0 and fails.
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (ok && len > 1) {
      static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      // Overlong forms, values past 0x10FFFF and surrogates are rejected; C0 80 decodes to 0,
      // below kMin[2], so each byte becomes its own invalid-byte character.
      if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
    }
    if (!ok) {
      // Only the lead byte is consumed; decoding resumes at the byte after it.
      out.push_back(kInvalidByteBase + b);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

namespace {

// Case folding that does not depend on the process's locale setting.
locale_t Utf8Locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

char32_t Fold(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
  if (c > 0x10FFFF) return c;
  locale_t loc = Utf8Locale();
  // Without that locale, non-ASCII characters stay unfolded.
  if (loc == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
}

}  // namespace

std::u32string FoldedName(const std::string& name) {
  std::u32string n = DecodeName(name);
  for (auto& c : n) c = Fold(c);
  return n;
}

bool MatchesNamePattern(const std::string& name, const std::string& pattern) {
  // A short cut taken before decoding, because the general match would reject a name without a
  // dot.
  if (pattern == "*.*" || pattern == "*") return true;
  const std::u32string n = FoldedName(name);
  const std::u32string p = FoldedName(pattern);

  // Greedy match with backtracking to the last '*': linear in practice and
  // never exponential.
  std::size_t ni = 0, pi = 0;
  std::size_t starP = SIZE_MAX, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
      ++ni;
      ++pi;
    } else if (pi < p.size() && p[pi] == U'*') {
      starP = pi++;
      starN = ni;
    } else if (starP != SIZE_MAX) {
      // After a mismatch, the last "*" takes one more name character and the match retries;
      // "*.jpg" against "a.b.jpg" widens the star past ".b".
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

}  // namespace tv
