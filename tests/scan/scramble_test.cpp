#include "scan/scramble.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/yield.h"

namespace tv {
namespace {

std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

TEST(ScrambleText, AddsTheKeyCyclicallyAndWrapsBy255) {
  // 'A' + 'q' = 65 + 113; 200 + 'u' (117) = 317 wraps to 62; 255 + 'i' (105)
  // = 360 wraps to 105; 141 + 'l' (108) = 249 does not wrap.
  EXPECT_EQ(ScrambleText(Bytes({65, 200, 255, 141}), "quil"), Bytes({178, 62, 105, 249}));
  // A sum of exactly 256 wraps to 1, never 0.
  EXPECT_EQ(ScrambleText(Bytes({143}), "q"), Bytes({1}));
  // The character after the key's last one uses the key's first again.
  EXPECT_EQ(ScrambleText("aaaaaaaaa", kSnapshotKey).substr(8), ScrambleText("a", kSnapshotKey));
  EXPECT_EQ(ScrambleText("", kSnapshotKey), "");
  EXPECT_EQ(UnscrambleText("", kSnapshotKey), "");
}

TEST(ScrambleText, RoundTripsEveryByteFrom1To255AtEveryKeyPosition) {
  std::string text;
  for (int round = 0; round < 8; ++round)
    for (int c = 1; c <= 255; ++c) text.push_back(static_cast<char>(c));
  const std::string scrambled = ScrambleText(text, kSnapshotKey);
  EXPECT_NE(scrambled, text);
  EXPECT_EQ(scrambled.find('\0'), std::string::npos);
  EXPECT_EQ(UnscrambleText(scrambled, kSnapshotKey), text);
  // A UTF-8 path survives byte by byte.
  const std::string path = "/opt/trimvane/Samples/Ünïcødé 日本.jpg|/x/\x01\x7F.gif";
  EXPECT_EQ(UnscrambleText(ScrambleText(path, kSnapshotKey), kSnapshotKey), path);
  // A different key does not give the text back.
  EXPECT_NE(UnscrambleText(ScrambleText(path, kSnapshotKey), "quilltoo"), path);
}

TEST(ScrambleText, YieldsOncePerCharacter) {
  int yields = 0;
  ScopedYieldHandler handler([&] { ++yields; });
  ScrambleText("abcdef", kSnapshotKey);
  EXPECT_EQ(yields, 6);
}

TEST(ScrambleText, RefusesAnEmptyKey) {
  try {
    ScrambleText("abc", "");
    FAIL() << "an empty key was accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), static_cast<int>(ErrorNumber::InvalidProcedureCall));
  }
}

}  // namespace
}  // namespace tv
