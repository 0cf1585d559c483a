/*
 * Builds the global palette from colours ranked by the number of pictures using them, then pixel
 * count, then value. A 0 transparent entry leads for an animation or a transparent first picture.
 * When colours exceed the room left, identical picture colour sets are counted, the set covering
 * most pictures is chosen, and its colours are moved to the front before the list is cut at 256.
 */
#include "gifopt/thorough/global_palette.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace tv::thorough {
namespace {

using ColorList = std::vector<std::pair<std::uint32_t, ColorUse>>;
using CountedSet = std::pair<const std::vector<std::uint32_t>*, int>;

// The distinct colour sets of the pictures with how often each occurs,
// most frequent first.
std::vector<CountedSet> DistinctSets(const SourceSurvey& s) {
  std::vector<const std::vector<std::uint32_t>*> all;
  for (const auto& set : s.pictureSets)
    if (!set.empty()) all.push_back(&set);
  // Sorting by content puts equal sets side by side for counting.
  std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return *a < *b; });
  std::vector<CountedSet> sets;
  for (auto* set : all) {
    if (!sets.empty() && *sets.back().first == *set) ++sets.back().second;
    else sets.push_back({set, 1});
  }
  // Stable, so sets of equal count keep their content order.
  std::stable_sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return sets;
}

// Of the first 64 sets that fit in room, the one that holds the most
// pictures' sets; null for none.
const std::vector<std::uint32_t>* CoveringSet(const std::vector<CountedSet>& sets, std::size_t room) {
  const std::vector<std::uint32_t>* chosen = nullptr;
  int bestCovered = 0;
  for (std::size_t c = 0; c < sets.size() && c < 64; ++c) {
    const auto& candidate = *sets[c].first;
    // A set larger than the room could not be written whole.
    if (candidate.size() > room) continue;
    int covered = 0;
    for (const auto& [set, count] : sets)
      if (std::includes(candidate.begin(), candidate.end(), set->begin(), set->end())) covered += count;
    // Strictly greater: ties go to the earlier, more frequent set.
    if (covered > bestCovered) {
      bestCovered = covered;
      chosen = &candidate;
    }
  }
  return chosen;
}

}  // namespace

std::vector<std::uint32_t> GlobalPalette(const SourceSurvey& s) {
  ColorList colors(s.colors.begin(), s.colors.end());
  std::sort(colors.begin(), colors.end(), [](const auto& a, const auto& b) {
    if (a.second.pictures != b.second.pictures) return a.second.pictures > b.second.pictures;
    if (a.second.pixels != b.second.pixels) return a.second.pixels > b.second.pixels;
    return a.first < b.first;
  });
  std::vector<std::uint32_t> global;
  if (s.pictures.size() > 1 || s.firstHasTransparency) global.push_back(0);
  const std::size_t room = 256 - global.size();
  // E.g. 300 colours with a transparent entry leave room for 255.
  if (colors.size() > room) {
    if (const std::vector<std::uint32_t>* chosen = CoveringSet(DistinctSets(s), room)) {
      // The chosen set in order of use, then the others.
      ColorList first, rest;
      for (const auto& c : colors)
        (std::binary_search(chosen->begin(), chosen->end(), c.first) ? first : rest).push_back(c);
      colors = std::move(first);
      colors.insert(colors.end(), rest.begin(), rest.end());
    }
  }
  for (const auto& c : colors) {
    if (global.size() >= 256) break;
    global.push_back(c.first);
  }
  return global;
}

}  // namespace tv::thorough
