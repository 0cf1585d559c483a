#include "gifopt/frame_differences.h"

#include <array>
#include <cstring>
#include <exception>
#include <vector>

#include "gifopt/frame_cropping.h"
#include "gifopt/frame_removal.h"
#include "gifopt/pass_support.h"

namespace tv {

using namespace gifopt;

namespace {

// One compared pair: previous frame p, current frame c, both on screen at
// the positions of their overlap I. A frame is only ever compared with a
// previous frame that keeps its picture on disposal, so what the screen
// shows under c before c is drawn is exactly p's pixels where p is opaque.
struct Pair {
  const cDIB* prev = nullptr;
  const cDIB* cur = nullptr;
  std::array<std::uint32_t, 256> palPrev{}, palCur{};
  std::int32_t trPrev = -1, trCur = -1;
  std::int32_t entriesPrev = 0, entriesCur = 0;
  std::int32_t prevLeft = 0, prevTop = 0, curLeft = 0, curTop = 0;

  Pair(const cGIF& gif, std::int32_t p, std::int32_t c) {
    prev = &gif.FrameDIBXOR(p);
    cur = &gif.FrameDIBXOR(c);
    for (int i = 0; i < 256; ++i) {
      palPrev[static_cast<std::size_t>(i)] = Entry(gif.lpFramePalette(p), static_cast<std::uint8_t>(i));
      palCur[static_cast<std::size_t>(i)] = Entry(gif.lpFramePalette(c), static_cast<std::uint8_t>(i));
    }
    trPrev = TransparentIndexOrNone(gif, p);
    trCur = TransparentIndexOrNone(gif, c);
    entriesPrev = PaletteEntriesFor(gif, p);
    entriesCur = PaletteEntriesFor(gif, c);
    prevLeft = gif.FrameLeft(p);
    prevTop = gif.FrameTop(p);
    curLeft = gif.FrameLeft(c);
    curTop = gif.FrameTop(c);
  }

  std::uint8_t PrevAt(std::int32_t x, std::int32_t y) const { return prev->Row(y - prevTop)[x - prevLeft]; }
  std::uint8_t CurAt(std::int32_t x, std::int32_t y) const { return cur->Row(y - curTop)[x - curLeft]; }

  // The screen position differs: the colours differ, or exactly one of the
  // two pixels is transparent. An index beyond its palette always counts as
  // a difference (decoders disagree on what it shows).
  bool Differs(std::int32_t x, std::int32_t y) const {
    const std::uint8_t pp = PrevAt(x, y), pc = CurAt(x, y);
    const bool tp = pp == trPrev, tc = pc == trCur;
    if (tp != tc) return true;
    if ((!tp && pp >= entriesPrev) || (!tc && pc >= entriesCur)) return true;
    return palCur[pc] != palPrev[pp];
  }
};

// Mode 0: the rectangle of changed positions inside I; empty when nothing
// changed.
Rect ChangedRect(const Pair& pair, const Rect& I) {
  const std::int32_t x1 = I.left, x2 = I.right - 1, y1 = I.top, y2 = I.bottom - 1;
  auto rowDiffers = [&](std::int32_t y) {
    for (std::int32_t x = x1; x <= x2; ++x)
      if (pair.Differs(x, y)) return true;
    return false;
  };
  std::int32_t top = y1;
  while (top <= y2 && !rowDiffers(top)) ++top;
  if (top > y2) return Rect{};
  std::int32_t bottom = y2;
  while (bottom > top && !rowDiffers(bottom)) --bottom;
  auto columnDiffers = [&](std::int32_t x) {
    for (std::int32_t y = top; y <= bottom; ++y)
      if (pair.Differs(x, y)) return true;
    return false;
  };
  std::int32_t left = x1;
  while (left <= x2 && !columnDiffers(left)) ++left;
  std::int32_t right = x2;
  while (right > left && !columnDiffers(right)) --right;
  return Rect{left, top, right + 1, bottom + 1};
}

bool ModeZero(cGIF& gif) {
  const std::int32_t count = gif.FramesCount();
  std::vector<Rect> rcFrame(static_cast<std::size_t>(count) + 1), rcNew(static_cast<std::size_t>(count) + 1);
  std::vector<char> bCrop(static_cast<std::size_t>(count) + 1, 0), unchanged(static_cast<std::size_t>(count) + 1, 0);
  for (std::int32_t i = 1; i <= count; ++i) rcFrame[i] = FrameRect(gif, i);

  // Pairs from the end, so every comparison reads the previous frame before
  // that frame is itself changed.
  for (std::int32_t i = count - 1; i >= 1; --i) {
    const std::int32_t p = i, c = i + 1;
    const Rect I = Intersect(rcFrame[p], rcFrame[c]);
    rcNew[c] = rcFrame[c];
    if (FrameDisposal(gif, p) != Disposal::Keep || I.Empty()) continue;
    if (!(I == rcFrame[c])) continue;  // only frames inside the previous one
    if (!HasPixels(gif.FrameDIBXOR(p)) || !HasPixels(gif.FrameDIBXOR(c))) continue;
    const Pair pair(gif, p, c);
    rcNew[c] = ChangedRect(pair, I);
    unchanged[c] = rcNew[c].Empty();
    // Cutting a frame that clears its rectangle on disposal would shrink
    // the area that is cleared afterwards.
    bCrop[c] = !(rcNew[c] == I) && FrameDisposal(gif, c) != Disposal::Clear;
  }

  // Remove unchanged frames; a run of equal frames collapses into its
  // first, which shows for the run's whole time.
  for (std::int32_t c = count; c >= 2; --c) {
    if (!unchanged[c]) continue;
    bCrop[c] = 0;
    if (!CanDropInvisibleFrame(gif, c)) continue;  // stays, whole
    MergeIntoPreviousFrame(gif, c);
    rcNew.erase(rcNew.begin() + c);
    bCrop.erase(bCrop.begin() + c);
  }

  for (std::int32_t j = 2; j <= gif.FramesCount(); ++j) {
    if (!bCrop[j] || rcNew[j].Empty()) continue;
    const Rect own{rcNew[j].left - gif.FrameLeft(j), rcNew[j].top - gif.FrameTop(j),
                   rcNew[j].right - gif.FrameLeft(j), rcNew[j].bottom - gif.FrameTop(j)};
    // A frame that cannot be cut (its new position would pass 65535)
    // stays whole; the others are still cut.
    CropFrame(gif, j, own);
  }
  return true;
}

// Mode 1, step 1: give frames that follow a kept frame a transparent
// colour. Frames holding indices beyond their palette are left out (the new
// index could be one of them).
void AddTransparency(cGIF& gif, const std::vector<char>& outOfRange) {
  const std::int32_t count = gif.FramesCount();
  bool added = false;
  std::int32_t addedIndex = 0;
  for (std::int32_t i = 2; i <= count; ++i) {
    if (FrameDisposal(gif, i - 1) != Disposal::Keep) continue;
    if (Intersect(FrameRect(gif, i - 1), FrameRect(gif, i)).Empty()) continue;
    if (gif.FrameUseTransparentColor(i) || outOfRange[i]) continue;
    if (gif.LocalPaletteUsed(i)) {
      const std::int32_t entries = gif.LocalPaletteEntries(i);
      if (entries >= 256 || entries < 0) continue;
      gif.SetLocalPaletteEntries(i, entries + 1);
      gif.SetFrameTransparentColorIndex(i, entries);
      gif.SetFrameUseTransparentColor(i, true);
      gif.FrameMask(i, entries);
      continue;
    }
    if (!added) {
      const std::int32_t entries = gif.GlobalPaletteEntries();
      if (!gif.GlobalPaletteExists() || entries >= 256 || entries < 0) continue;
      // The added entry is black, as the writer pads the table.
      std::memset(gif.lpGlobalPalette() + 4 * entries, 0, 4);
      gif.SetGlobalPaletteEntries(entries + 1);
      for (std::int32_t j = 1; j <= count; ++j) {
        if (gif.LocalPaletteUsed(j)) continue;
        std::memset(gif.lpFramePalette(j) + 4 * entries, 0, 4);
        gif.SetLocalPaletteEntries(j, entries + 1);
      }
      added = true;
      addedIndex = entries;
    }
    gif.SetFrameTransparentColorIndex(i, addedIndex);
    gif.SetFrameUseTransparentColor(i, true);
    gif.FrameMask(i, addedIndex);
  }
}

bool ModeOne(cGIF& gif) {
  const std::int32_t count = gif.FramesCount();
  std::vector<char> outOfRange(static_cast<std::size_t>(count) + 1, 0);
  for (std::int32_t i = 1; i <= count; ++i) outOfRange[i] = FrameHasOutOfRangePixels(gif, i);
  AddTransparency(gif, outOfRange);
  for (std::int32_t i = count - 1; i >= 1; --i) {
    const std::int32_t p = i, c = i + 1;
    if (FrameDisposal(gif, p) != Disposal::Keep || !gif.FrameUseTransparentColor(c)) continue;
    const Rect I = Intersect(FrameRect(gif, p), FrameRect(gif, c));
    if (I.Empty() || !HasPixels(gif.FrameDIBXOR(p)) || !HasPixels(gif.FrameDIBXOR(c))) continue;
    const Pair pair(gif, p, c);
    cDIB& cur = gif.FrameDIBXOR(c);
    const std::uint8_t trCur = gif.FrameTransparentColorIndex(c);
    bool changed = false;
    for (std::int32_t y = I.top; y < I.bottom; ++y) {
      for (std::int32_t x = I.left; x < I.right; ++x) {
        const std::uint8_t pp = pair.PrevAt(x, y), pc = pair.CurAt(x, y);
        if (pp == pair.trPrev || pp >= pair.entriesPrev || pc >= pair.entriesCur) continue;
        if (pair.palCur[pc] != pair.palPrev[pp]) continue;
        cur.Row(y - pair.curTop)[x - pair.curLeft] = trCur;
        changed = true;
      }
    }
    if (changed) gif.FrameMask(c, trCur);
  }
  return true;
}

}  // namespace

bool OptimizeFrameDifferences(cGIF& oGIF, std::int32_t eOM) {
  try {
    if (eOM == 0) return ModeZero(oGIF);
    if (eOM == 1) return ModeOne(oGIF);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tv
