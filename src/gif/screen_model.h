// What a GIF file shows in a web browser, worked out from its bytes alone:
// the reader of record for what an animation shows.
//
// The thorough GIF mode re-plans a file from what it shows and checks its
// result against the source before writing it. Both need the screen as
// browsers compose it, independently of the document reader (gif_reader.cpp,
// which is more lenient and keeps what the optimiser needs):
//
//  - the logical screen starts fully transparent (the background colour is
//    never painted);
//  - each image is drawn clipped to the screen; its transparent pixels leave
//    what was there;
//  - a graphic control extension applies only to the image that follows it;
//    an image without one has delay 0, no transparency and disposal 0;
//  - after the image its disposal applies: 2 clears the image's rectangle to
//    transparent, 3 and 4 restore the screen as it was before the image,
//    0, 1 and 5 to 7 keep it;
//  - an index at or beyond the colour table's entry count (or any pixel of
//    an image without a colour table) is opaque black;
//  - interlaced images use the four interlace passes whatever their height;
//  - the loop count comes from the last "NETSCAPE2.0" or "ANIMEXTS1.0"
//    application extension that holds one;
//  - a frame shown for 0 or 1 hundredths of a second is shown for 10.
//
// Pixels are 32-bit values R | G << 8 | B << 16 | A << 24 with A either 0
// or 255; a transparent pixel is always 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gif/rect.h"

namespace tv {

int EffectiveDelayCs(int delayCs);

struct ScreenModelInfo {
  int width = 0, height = 0;
  std::optional<int> loopCount;  // empty: no looping extension
  int imageCount = 0;
  std::uint8_t aspectByte = 0;
  bool failed = false;           // not a GIF, or past the limits
  bool incompleteImage = false;  // short or invalid image data
  bool missingColorTable = false;
  bool outOfRangeIndex = false;
  bool endedEarly = false;  // reading stopped before the trailer
  std::string message;
  // One animation that every decoder agrees on.
  bool Unambiguous() const { return !failed && !incompleteImage && !missingColorTable; }
};

// The terms of the two screen hashes for one opaque pixel (its index on
// the screen and its value): a screen's hashes are their sums over its
// opaque pixels, so they are kept up to date pixel by pixel.
inline std::uint64_t ScreenHashTermA(std::size_t i, std::uint32_t v) {
  std::uint64_t x = (std::uint64_t{i} << 32) | v;
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  return x ^ (x >> 33);
}
inline std::uint64_t ScreenHashTermB(std::size_t i, std::uint32_t v) {
  std::uint64_t x = (std::uint64_t{i} << 32) | v;
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct ScreenFrame {
  int index = 0;                          // 0-based image number
  int delayCs = 0;                        // as stored
  std::span<const std::uint32_t> screen;  // width * height pixels, row by row
  int width = 0, height = 0;
  // Two independent hashes of the screen: sums over the opaque pixels of
  // two mixes of position and colour (equal screens, equal hashes).
  std::uint64_t hashA = 0, hashB = 0;
  // The rectangle that changed since the frame handed out before (empty:
  // nothing changed).
  Rect dirty;
  // The two places that changed, which the rectangle above bounds: where
  // the image before was cleared or restored, and where this image was
  // drawn (each clipped to the screen; empty: none). On a large screen
  // they may lie far apart.
  Rect disposed, drawn;
  // How many pixels of the screen are opaque.
  std::int64_t opaquePixels = 0;
};

// Called for each image with the screen shown during its delay; returning
// false ends the composition (info.failed is then set).
using ScreenSink = std::function<bool(const ScreenFrame&)>;

struct ScreenLimits {
  std::int64_t maxScreenPixels = std::int64_t{1} << 26;
  // images x screen pixels; composition past it fails.
  std::int64_t maxComposedPixels = std::int64_t{1} << 31;
  // width x height of one image.
  std::int64_t maxImagePixels = 400'000'000;
  // Whether the frames get the screen's hashes (a caller that only needs
  // the pixels and changed rectangles saves their cost).
  bool hashes = true;
};

ScreenModelInfo ComposeScreens(std::span<const std::uint8_t> bytes, const ScreenSink& sink,
                               const ScreenLimits& limits = {});

// Runs of identical consecutive pictures, by two independent hashes, with
// their times read two ways: summed effective times (as browsers show
// them) and summed delays as written (as players that take the delay
// literally show them).
struct ScreenTimeline {
  struct Entry {
    std::uint64_t hashA = 0, hashB = 0;
    std::int64_t durationCs = 0;
    std::int64_t writtenCs = 0;
    int firstImage = 0;
  };
  ScreenModelInfo info;
  std::vector<Entry> entries;
};

// Adds one composed frame to a timeline.
void AppendToTimeline(ScreenTimeline& timeline, const ScreenFrame& frame);
ScreenTimeline BuildScreenTimeline(std::span<const std::uint8_t> bytes, const ScreenLimits& limits = {});

// Empty when both show the same animation: screen size, pictures in order,
// their times under both readings and (for more than one picture) the loop
// count. Otherwise the
// first difference.
std::string CompareScreenTimelines(const ScreenTimeline& source, const ScreenTimeline& result);

}  // namespace tv
