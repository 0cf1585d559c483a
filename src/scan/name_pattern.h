// File-name patterns as the folder scan uses them: "*" matches any run of
// characters, "?" exactly one, and letters compare without regard to case.
#pragma once

#include <string>

namespace tv {

// True when the whole name matches the pattern. "*.*" matches every name,
// also names without a dot, as the scan's "all files" pattern must.
// Both texts are UTF-8; case is folded per character (not only ASCII), and
// a byte sequence that is not UTF-8 compares as raw bytes.
bool MatchesNamePattern(const std::string& name, const std::string& pattern);

// The name's characters. A byte that does not begin a valid UTF-8
// sequence becomes kInvalidByteBase + its value, above every Unicode
// character, so it matches only itself.
inline constexpr char32_t kInvalidByteBase = 0x110000;
std::u32string DecodeName(const std::string& name);

// The name's characters with case folded, as the pattern compares them;
// also the sort key of folder listings.
std::u32string FoldedName(const std::string& name);

}  // namespace tv
