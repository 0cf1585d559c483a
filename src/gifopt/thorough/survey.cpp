#include "gifopt/thorough/survey.h"

#include <algorithm>
#include <utility>

#include "gifopt/thorough/canvas_areas.h"

namespace tv::thorough {
namespace {

// Colours counted on screen at once: past that no picture's set of 256 is
// read from the counts.
constexpr std::size_t kMaxScreenSet = 4096;

// Follows the source frame by frame: its pictures, the colours each
// picture changes, and the colours on screen.
class Surveyor {
 public:
  bool Add(const ScreenFrame& frame);
  SourceSurvey survey;

 private:
  void CountChanges(const Area& places, const ScreenFrame& frame, int picture);
  void ScreenCountsChange(std::uint32_t from, std::uint32_t to);
  ColorUse* UseOf(std::uint32_t c);
  void KeepScreenSet();

  Canvas previous_;
  // How many pixels of each colour the screen shows (counted while there
  // are few enough colours to matter; past that the counts are only
  // approximate, and no set of 256 is read from them).
  std::unordered_map<std::uint32_t, std::int64_t> onScreen_;
  bool countsLost_ = false;
  Area changed_;  // since the last picture
};

bool Surveyor::Add(const ScreenFrame& frame) {
  SourceSurvey& s = survey;
  changed_.Add(frame);
  const std::size_t before = s.timeline.entries.size();
  AppendToTimeline(s.timeline, frame);
  // The same screen again: part of the picture where the times allow it,
  // else a picture of its own that repeats the one before.
  if (s.timeline.entries.size() == before && s.pictures.back().Takes(frame.delayCs)) {
    Picture& p = s.pictures.back();
    p.images += 1;
    p.delayCs += frame.delayCs;
    return true;
  }
  const int picture = static_cast<int>(s.pictures.size());
  s.pictures.push_back({frame.index, 1, frame.delayCs});
  if (previous_.empty()) {
    previous_ = Canvas(frame.screen.size());
    s.firstHasTransparency = frame.opaquePixels < static_cast<std::int64_t>(frame.screen.size());
  }
  CountChanges(std::exchange(changed_, Area{}), frame, picture);
  KeepScreenSet();
  return true;
}

// The pixels that changed since the last picture. A pixel in two places
// is counted once: the second finds it unchanged.
void Surveyor::CountChanges(const Area& places, const ScreenFrame& frame, int picture) {
  const int W = frame.width;
  std::uint32_t last = 0;
  ColorUse* use = nullptr;
  for (const Rect& d : places) {
    for (int y = d.top; y < d.bottom; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * W;
      for (int x = d.left; x < d.right; ++x) {
        const std::size_t i = row + x;
        const std::uint32_t c = frame.screen[i];
        if (c == previous_[i]) continue;
        ScreenCountsChange(previous_[i], c);
        previous_[i] = c;
        if (c == 0) continue;
        if (c != last || !use) {
          ColorUse* found = UseOf(c);
          if (!found) continue;
          use = found;
          last = c;
        }
        use->pixels += 1;
        if (use->lastPicture != picture) {
          use->lastPicture = picture;
          use->pictures += 1;
        }
      }
    }
  }
}

void Surveyor::ScreenCountsChange(std::uint32_t from, std::uint32_t to) {
  if (from != 0) {
    auto gone = onScreen_.find(from);
    if (gone != onScreen_.end() && --gone->second == 0) onScreen_.erase(gone);
  }
  if (to != 0) {
    if (onScreen_.size() < kMaxScreenSet) ++onScreen_[to];
    else countsLost_ = true;
  }
}

// The use of colour c, null once kMaxCountedColors others are counted.
ColorUse* Surveyor::UseOf(std::uint32_t c) {
  auto it = survey.colors.find(c);
  if (it == survey.colors.end()) {
    if (survey.colors.size() >= kMaxCountedColors) return nullptr;
    it = survey.colors.emplace(c, ColorUse{}).first;
  }
  return &it->second;
}

// The colours on the screen: what a frame may have to draw.
void Surveyor::KeepScreenSet() {
  SourceSurvey& s = survey;
  if (countsLost_ || onScreen_.size() > 256 || s.keptSetColors + onScreen_.size() > kMaxKeptSetColors) {
    s.pictureSets.emplace_back();
    return;
  }
  std::vector<std::uint32_t> set;
  set.reserve(onScreen_.size());
  for (const auto& [colour, count] : onScreen_) set.push_back(colour);
  std::sort(set.begin(), set.end());
  s.keptSetColors += set.size();
  s.pictureSets.push_back(std::move(set));
}

}  // namespace

SourceSurvey Survey(std::span<const std::uint8_t> source, const ScreenLimits& limits) {
  Surveyor surveyor;
  surveyor.survey.timeline.info = ComposeScreens(
      source, [&](const ScreenFrame& frame) { return surveyor.Add(frame); }, limits);
  return std::move(surveyor.survey);
}

}  // namespace tv::thorough
