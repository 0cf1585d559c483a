// The additive byte cipher that keeps the sample record unreadable at a
// glance in the settings store. It hides, it does not protect.
#pragma once

#include <string>

namespace tv {

// The key of the sample record (setting Snapshot).
inline constexpr const char* kSnapshotKey = "quillton";

// Each byte c of the text becomes c + k, where k is the key's next byte
// (the key is used cyclically); sums of 256 or more wrap by subtracting
// 255, so results lie from 1 to 255. Yields to the event loop per byte.
// Texts are byte strings: UTF-8 paths scramble byte by byte.
// An empty key raises InvalidProcedureCall.
std::string ScrambleText(const std::string& text, const std::string& key);

// The reverse: c - k, adding 255 when the difference is 0 or less. For
// every text of bytes 1 to 255, UnscrambleText(ScrambleText(t, k), k) == t.
std::string UnscrambleText(const std::string& text, const std::string& key);

}  // namespace tv
