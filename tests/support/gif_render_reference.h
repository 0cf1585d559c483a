// A reference GIF renderer for the tests, built on giflib and independent
// of our own reader. It composes an animation the way current browsers do,
// so that a source and an optimised copy can be compared by what a viewer
// actually sees:
//
//  - the logical screen starts fully transparent (the background colour is
//    never painted);
//  - each image is drawn clipped to the screen; its transparent pixels leave
//    what was there; pixels the LZW data leaves out are not drawn;
//  - a graphic control extension applies only to the image that follows it;
//    an image without one has delay 0, no transparency and disposal 0;
//  - after the image's delay its disposal applies: 2 clears the image's
//    rectangle to transparent (not to the background colour), 3 and 4
//    restore the screen as it was before the image, 0, 1 and 5 to 7 keep it;
//  - a pixel index at or beyond the colour table's entry count (or any
//    pixel of an image that has no colour table at all) is opaque black;
//  - interlaced images use the four interlace passes whatever their height;
//  - the loop count comes from the last "NETSCAPE2.0" or "ANIMEXTS1.0"
//    application extension whose sub-block 1 holds one.
//
// Timing: browsers show a frame whose delay is 0 or 1 hundredths of a
// second for 10 hundredths instead; other players (giflib- and
// gifsicle-based ones, Qt's QMovie) take the delay as written. The timeline
// keeps both readings, so two files compare equal only when every kind of
// player shows them for the same times: merging a zero-delay frame into its
// neighbour is seen as the change in timing that it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tvtest {

// Effective display time of a frame, in hundredths of a second.
int EffectiveDelayCs(int delayCs);

// One image of the file after composition: the whole screen as it is shown
// during the image's delay, 4 bytes per pixel R, G, B, A (A 0 or 255; fully
// transparent pixels are always 0, 0, 0, 0).
struct RenderedFrame {
  int index = 0;            // 0-based image number in the file
  int delayCs = 0;          // delay as stored (0 without a control block)
  int disposal = 0;         // disposal as stored (0..7)
  bool hasControlBlock = false;
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::span<const std::uint8_t> screen;  // screenWidth * screenHeight * 4
};

struct GifRenderInfo {
  int screenWidth = 0;
  int screenHeight = 0;
  std::optional<int> loopCount;  // empty: no looping extension (plays once)
  int imageCount = 0;
  // The file could not be opened as a GIF at all (bad signature, screen too
  // large to compose).
  bool failed = false;
  // Some image's pixel data ended early or was damaged (an invalid LZW
  // code, which giflib decodes into made-up pixels where browsers stop):
  // other decoders may fill the rest differently, so such a file does not
  // define one picture.
  bool incompleteImage = false;
  // Some pixel index lay at or beyond its colour table (drawn opaque black).
  bool outOfRangeIndex = false;
  // Some image had no colour table at all.
  bool missingColorTable = false;
  // Reading stopped before the trailer (a damaged block); the images before
  // the damage were composed normally.
  bool endedEarly = false;
  std::string message;  // what went wrong, for failure messages

  // The source defines one animation that every decoder agrees on.
  bool Unambiguous() const { return !failed && !incompleteImage && !missingColorTable; }
};

using FrameSink = std::function<void(const RenderedFrame&)>;

// Composes every image of the file in order and hands each to sink (which
// may be empty). Screens larger than maxScreenPixels are refused (failed).
// Every image composes the whole screen, so a file of thousands of tiny
// images is costly: composition stops (failed) before the image that would
// take images x screen pixels past maxComposedPixels.
GifRenderInfo RenderGif(std::span<const std::uint8_t> bytes, const FrameSink& sink,
                        std::int64_t maxScreenPixels = std::int64_t{1} << 26,
                        std::int64_t maxComposedPixels = std::numeric_limits<std::int64_t>::max());

// A run of consecutive identical pictures, with its summed effective time.
struct TimelineEntry {
  std::uint64_t hashA = 0, hashB = 0;   // two independent hashes of the picture
  std::vector<std::uint8_t> rgba;       // the picture (kept while memory allows)
  int durationCs = 0;                    // summed effective delays
  int writtenCs = 0;                     // summed delays as written
  int firstImage = 0;                    // image number where the run starts
  int imageCount = 0;                    // images in the run
};

struct GifTimeline {
  GifRenderInfo info;
  std::vector<TimelineEntry> entries;
  std::int64_t TotalCs() const;
};

// Renders a file into its timeline. Pictures are kept in entries while
// their total stays under keepPixelBytes; beyond that only hashes remain.
GifTimeline BuildTimeline(std::span<const std::uint8_t> bytes,
                          std::size_t keepPixelBytes = std::size_t{256} << 20,
                          std::int64_t maxScreenPixels = std::int64_t{1} << 26,
                          std::int64_t maxComposedPixels = std::numeric_limits<std::int64_t>::max());
GifTimeline BuildTimelineFromFile(const std::filesystem::path& path);

// Empty when the two timelines show the same animation: same screen size,
// same pictures in the same order for the same times, and (when more than
// one picture is shown) the same looping extension and count. Otherwise a
// description of the first difference.
std::string CompareTimelines(const GifTimeline& source, const GifTimeline& result);

}  // namespace tvtest
