#include "gifopt/palette_reduction.h"

#include <array>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <vector>

#include "gifopt/pass_support.h"

namespace tv {

using namespace gifopt;

namespace {

using Palette = std::array<std::uint8_t, 1024>;

// Marks the entries a frame's pixels use. False when a pixel lies at or
// beyond entries.
bool MarkUsed(const cDIB& dib, std::int32_t entries, std::array<bool, 256>& used) {
  if (!HasPixels(dib)) return true;
  for (std::int32_t y = 0; y < dib.Height(); ++y) {
    const std::uint8_t* row = dib.Row(y);
    for (std::int32_t x = 0; x < dib.Width(); ++x) {
      if (row[x] >= entries) return false;
      used[row[x]] = true;
    }
  }
  return true;
}

void RemapPixels(cDIB& dib, const std::array<std::uint8_t, 256>& map) {
  if (!HasPixels(dib)) return;
  for (std::int32_t y = 0; y < dib.Height(); ++y) {
    std::uint8_t* row = dib.Row(y);
    for (std::int32_t x = 0; x < dib.Width(); ++x) row[x] = map[row[x]];
  }
}

// The renumbering of a palette of `entries` entries down to the used ones,
// in their old order. Returns the new count (at least 1).
struct Renumbering {
  std::array<std::uint8_t, 256> oldToNew{};
  Palette palette{};
  std::int32_t count = 0;
  std::int32_t used = 0;
};

Renumbering Renumber(const std::uint8_t* oldPalette, std::int32_t entries, const std::array<bool, 256>& used) {
  Renumbering r;
  std::array<std::uint8_t, 256> newToOld{};
  for (std::int32_t j = 0; j < entries; ++j) {
    if (!used[static_cast<std::size_t>(j)]) continue;
    newToOld[static_cast<std::size_t>(r.used)] = static_cast<std::uint8_t>(j);
    r.oldToNew[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(r.used);
    ++r.used;
  }
  const std::int32_t last = r.used > 0 ? r.used - 1 : 0;
  for (std::int32_t k = 0; k <= last; ++k)
    std::memcpy(r.palette.data() + 4 * k, oldPalette + 4 * newToOld[static_cast<std::size_t>(k)], 4);
  r.count = last + 1;
  return r;
}

// Gives a frame its (new) palette: the copy it keeps, its surface's colour
// table and mask.
void GivePalette(cGIF& gif, std::int32_t n, const Palette& palette, std::int32_t entries) {
  std::memcpy(gif.lpFramePalette(n), palette.data(), palette.size());
  gif.SetLocalPaletteEntries(n, entries);
  gif.FrameDIBXOR(n).SetPalette(palette);
  gif.FrameMask(n, gif.FrameTransparentColorIndex(n));
}

// A transparent index counts as used even when no pixel holds it (the
// difference pass may add one before a second palette pass): renumbered to
// 0 as an unused entry it would make the pixels of entry 0 transparent.
void KeepTransparentEntry(const cGIF& gif, std::int32_t n, std::array<bool, 256>& used) {
  if (gif.FrameUseTransparentColor(n)) used[gif.FrameTransparentColorIndex(n)] = true;
}

bool ValidEntryCount(std::int32_t entries) { return entries >= 1 && entries <= 256; }

}  // namespace

std::int32_t ReduceGlobalPalette(cGIF& oGIF) {
  try {
    const std::int32_t frames = oGIF.FramesCount();
    bool allLocal = true;
    for (std::int32_t i = 1; i <= frames; ++i)
      if (!oGIF.LocalPaletteUsed(i)) allLocal = false;
    if (oGIF.GlobalPaletteExists() && allLocal) {
      oGIF.SetGlobalPaletteExists(false);
      oGIF.SetGlobalPaletteEntries(0);
      std::memset(oGIF.lpGlobalPalette(), 0, 1024);
    }
    if (!oGIF.GlobalPaletteExists()) return 0;

    // Everything is checked before anything changes: a pixel, transparent
    // index or background index outside the palette leaves it untouched.
    const std::int32_t n = oGIF.GlobalPaletteEntries();
    if (!ValidEntryCount(n)) return -1;
    if (oGIF.ScreenBackgroundColorIndex() >= n) return -1;
    std::array<bool, 256> used{};
    for (std::int32_t i = 1; i <= frames; ++i) {
      if (oGIF.LocalPaletteUsed(i)) continue;
      if (!MarkUsed(oGIF.FrameDIBXOR(i), n, used)) return -1;
      if (oGIF.FrameTransparentColorIndex(i) >= n) return -1;
      KeepTransparentEntry(oGIF, i, used);
    }
    const Renumbering r = Renumber(oGIF.lpGlobalPalette(), n, used);
    if (r.used >= n) return 0;

    std::memcpy(oGIF.lpGlobalPalette(), r.palette.data(), r.palette.size());
    oGIF.SetGlobalPaletteEntries(r.count);
    oGIF.SetScreenBackgroundColorIndex(r.oldToNew[oGIF.ScreenBackgroundColorIndex()]);
    for (std::int32_t t = 1; t <= frames; ++t) {
      if (oGIF.LocalPaletteUsed(t)) continue;
      RemapPixels(oGIF.FrameDIBXOR(t), r.oldToNew);
      oGIF.SetFrameTransparentColorIndex(t, r.oldToNew[oGIF.FrameTransparentColorIndex(t)]);
      GivePalette(oGIF, t, r.palette, r.count);
    }
    return n - r.count;
  } catch (const std::exception&) {
    return -1;
  }
}

std::int32_t ReduceLocalPalette(cGIF& oGIF, std::int32_t nFrame) {
  try {
    if (!oGIF.LocalPaletteUsed(nFrame)) return 0;
    const std::int32_t n = oGIF.LocalPaletteEntries(nFrame);
    if (!ValidEntryCount(n)) return -1;
    std::array<bool, 256> used{};
    if (!MarkUsed(oGIF.FrameDIBXOR(nFrame), n, used)) return -1;
    if (oGIF.FrameTransparentColorIndex(nFrame) >= n) return -1;
    KeepTransparentEntry(oGIF, nFrame, used);
    const Renumbering r = Renumber(oGIF.lpFramePalette(nFrame), n, used);
    if (r.used >= n) return 0;

    RemapPixels(oGIF.FrameDIBXOR(nFrame), r.oldToNew);
    oGIF.SetFrameTransparentColorIndex(nFrame, r.oldToNew[oGIF.FrameTransparentColorIndex(nFrame)]);
    GivePalette(oGIF, nFrame, r.palette, r.count);
    return n - r.count;
  } catch (const std::exception&) {
    return -1;
  }
}

std::int32_t MergeLocalPalettes(cGIF& oGIF) {
  try {
    const std::int32_t frames = oGIF.FramesCount();
    Palette G{};
    std::int32_t g = 0;
    if (oGIF.GlobalPaletteExists()) {
      g = oGIF.GlobalPaletteEntries();
      if (g < 0 || g > 256) return -1;
      std::memcpy(G.data(), oGIF.lpGlobalPalette(), G.size());
    }
    // Appending colours to the global palette would give a colour to any
    // opaque pixel that indexes beyond its end: then nothing is merged.
    for (std::int32_t i = 1; i <= frames; ++i)
      if (!oGIF.LocalPaletteUsed(i) &&
          HasPixelAtOrAbove(oGIF.FrameDIBXOR(i), g, TransparentIndexOrNone(oGIF, i)))
        return 0;

    // Global entries by colour, in increasing index order, for the matching.
    std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> byColor;
    for (std::int32_t j = 0; j < g; ++j) byColor[Entry(G.data(), static_cast<std::uint8_t>(j))].push_back(static_cast<std::uint8_t>(j));

    std::int32_t moved = 0;
    for (std::int32_t a = 1; a <= frames; ++a) {
      if (!oGIF.LocalPaletteUsed(a)) continue;
      const std::int32_t n = oGIF.LocalPaletteEntries(a);
      if (!ValidEntryCount(n)) continue;
      // The frame's pixels are checked before anything changes: a frame
      // indexing beyond its palette keeps it.
      std::array<bool, 256> used{};
      if (!MarkUsed(oGIF.FrameDIBXOR(a), n, used)) continue;
      if (oGIF.FrameUseTransparentColor(a) && oGIF.FrameTransparentColorIndex(a) >= n) continue;

      const std::uint8_t* L = oGIF.lpFramePalette(a);
      std::array<std::uint8_t, 256> map{};
      std::array<bool, 256> matched{};
      std::int32_t k = 0;
      // Each global entry serves at most one local entry of the frame, so a
      // transparent entry never shares an index with an opaque one.
      std::unordered_map<std::uint32_t, std::size_t> next;
      for (std::int32_t b = 0; b < n; ++b) {
        const std::uint32_t colour = Entry(L, static_cast<std::uint8_t>(b));
        auto it = byColor.find(colour);
        if (it == byColor.end()) continue;
        std::size_t& cursor = next[colour];
        if (cursor >= it->second.size()) continue;
        map[static_cast<std::size_t>(b)] = it->second[cursor++];
        matched[static_cast<std::size_t>(b)] = true;
        ++k;
      }
      if (256 - g < n - k) continue;  // does not fit: stays local

      for (std::int32_t b = 0; b < n; ++b) {
        if (matched[static_cast<std::size_t>(b)]) continue;
        std::memcpy(G.data() + 4 * g, L + 4 * b, 4);
        byColor[Entry(G.data(), static_cast<std::uint8_t>(g))].push_back(static_cast<std::uint8_t>(g));
        map[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(g);
        ++g;
      }
      RemapPixels(oGIF.FrameDIBXOR(a), map);
      oGIF.SetFrameTransparentColorIndex(a, map[oGIF.FrameTransparentColorIndex(a)]);
      oGIF.SetLocalPaletteUsed(a, false);
      std::memcpy(oGIF.lpGlobalPalette(), G.data(), G.size());
      oGIF.SetGlobalPaletteEntries(g);
      oGIF.SetGlobalPaletteExists(true);
      // The moved frame's palette copy follows its pixels at once, so the
      // document stays consistent should a later step fail.
      GivePalette(oGIF, a, G, g);
      ++moved;
    }
    if (moved > 0) {
      for (std::int32_t i = 1; i <= frames; ++i)
        if (!oGIF.LocalPaletteUsed(i)) GivePalette(oGIF, i, G, g);
    }
    return moved;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace tv
