// The thorough planner's first pass over the source: what it shows (its
// timeline), its pictures and how its colours are used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "gif/screen_model.h"

namespace tv::thorough {

// A picture of the source: a run of images that show the same screen and
// are written as one frame. Images are merged only where every player
// reads the same time for the sum: each delay at least 2 (0 and 1 are
// shown as 10 by browsers and as written by others, so a merged frame of
// such delays would play differently in one of them).
struct Picture {
  int firstImage = 0;
  int images = 0;
  int delayCs = 0;  // the summed delays
  bool Takes(int nextDelayCs) const { return delayCs >= 2 && nextDelayCs >= 2; }
};

// How often a colour is drawn: in how many pictures it is among the pixels
// that changed from the picture before, and on how many such pixels.
struct ColorUse {
  int pictures = 0;
  std::int64_t pixels = 0;
  int lastPicture = -1;
};

struct SourceSurvey {
  ScreenTimeline timeline;
  std::vector<Picture> pictures;
  std::unordered_map<std::uint32_t, ColorUse> colors;
  bool firstHasTransparency = false;
  // The colours on the screen of each picture, sorted (empty for more than
  // 256), while their total stays below kMaxKeptSetColors.
  std::vector<std::vector<std::uint32_t>> pictureSets;
  std::size_t keptSetColors = 0;
};

// Colours whose use is counted, and colours of the pictures' sets kept.
inline constexpr std::size_t kMaxCountedColors = 1 << 16;
inline constexpr std::size_t kMaxKeptSetColors = 1 << 20;

SourceSurvey Survey(std::span<const std::uint8_t> source, const ScreenLimits& limits);

}  // namespace tv::thorough
