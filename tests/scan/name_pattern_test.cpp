/*
 * Checks MatchesNamePattern and DecodeName against tables of names and patterns, covering
 * wildcards, case folding beyond ASCII, bytes that are not valid UTF-8 and a many-star pattern
 * that must not match. Each invalid byte decodes to its own character, kInvalidByteBase plus the
 * byte value, so it can match a wildcard or the same byte but no real character.
 */
#include "scan/name_pattern.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

// One table row: the file name, the pattern, and whether MatchesNamePattern must accept that pair.
struct PatternCase {
  const char* name;
  const char* pattern;
  bool matches;
};

TEST(MatchesNamePattern, FollowsTheFileNameRules) {
  const PatternCase cases[] = {
      {"photo.jpg", "*.jpg", true},
      {"PHOTO.JPG", "*.jpg", true},
      {"photo.Jpg", "*.JPG", true},
      {"photo.jpeg", "*.jpg", false},
      {"photo.jpg.bak", "*.jpg", false},
      {"jpg", "*.jpg", false},
      {".jpg", "*.jpg", true},
      {"README", "*.*", true},      // no extension: "*.*" still matches
      {"README", "*", true},
      {"a.b.c", "*.*", true},
      {"README", "*.txt", false},
      {"photo.png", "*.p?g", true},
      {"photo.pg", "*.p?g", false},
      {"x.tar.gz", "*.gz", true},
      {"x.tar.gz", "*.tar*", true},
      {"ÄRGER.TXT", "ärger.txt", true},  // case folds beyond ASCII
      {"straße.jpg", "STRASSE.JPG", false},  // one-to-one folding only
      {"日本.jpg", "*.JPG", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},  // no blow-up
      {"", "*.*", true},
      {"", "*.jpg", false},
  };
  for (const auto& c : cases) {
    // The streamed name and pattern show which row failed, since one test reports every row.
    EXPECT_EQ(MatchesNamePattern(c.name, c.pattern), c.matches) << c.name << " vs " << c.pattern;
  }
}

TEST(MatchesNamePattern, BytesThatAreNotUtf8MatchOnlyThemselvesOrWildcards) {
  const std::string bad = "caf\xE9.jpg";  // Latin-1 é, not UTF-8
  EXPECT_TRUE(MatchesNamePattern(bad, "*.jpg"));
  // The single invalid byte counts as one character for "?", while the ASCII rest still folds
  // case.
  EXPECT_TRUE(MatchesNamePattern(bad, "caf?.JPG"));
  EXPECT_TRUE(MatchesNamePattern(bad, bad));
  EXPECT_FALSE(MatchesNamePattern(bad, "café.jpg"));
}

TEST(DecodeName, MarksEachInvalidByte) {
  const std::u32string d = DecodeName("a\xC3\xA9\xFF\xC3");
  // Four characters: "a", the two bytes of é as one, then one for each invalid byte.
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0], U'a');
  EXPECT_EQ(d[1], U'é');
  EXPECT_EQ(d[2], kInvalidByteBase + 0xFF);
  EXPECT_EQ(d[3], kInvalidByteBase + 0xC3);  // truncated sequence
  // Overlong encodings and surrogates are not accepted as characters.
  EXPECT_EQ(DecodeName("\xC0\xAF")[0], kInvalidByteBase + 0xC0);
  EXPECT_EQ(DecodeName("\xED\xA0\x80")[0], kInvalidByteBase + 0xED);
}

}  // namespace
}  // namespace tv
