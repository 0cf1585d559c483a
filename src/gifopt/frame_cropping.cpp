#include "gifopt/frame_cropping.h"

#include <cstring>
#include <exception>
#include <vector>

#include "base/error.h"
#include "gifopt/frame_removal.h"

namespace tv {

using namespace gifopt;

namespace {

void CropFrameOrRaise(cGIF& gif, std::int32_t n, const Rect& rc) {
  cDIB& pixels = gif.FrameDIBXOR(n);
  if (rc.Empty() || rc.left < 0 || rc.top < 0 || rc.right > pixels.Width() || rc.bottom > pixels.Height())
    Raise(ErrorNumber::InvalidProcedureCall);
  // The new position is checked before the pixels are cut, so a failure
  // leaves the frame whole and in place.
  const std::int32_t newLeft = ToUInt16(std::int64_t{gif.FrameLeft(n)} + rc.left);
  const std::int32_t newTop = ToUInt16(std::int64_t{gif.FrameTop(n)} + rc.top);
  const std::int32_t w = rc.right - rc.left;
  const std::int32_t h = rc.bottom - rc.top;

  cDIB cut;
  if (!cut.Create(w, h, 8)) Raise(ErrorNumber::OutOfMemory);
  std::vector<std::uint8_t> table;
  pixels.GetPalette(table);
  cut.SetPalette(table);
  for (std::int32_t r = rc.top; r < rc.bottom; ++r)
    std::memcpy(cut.Row(r - rc.top), pixels.Row(r) + rc.left, static_cast<std::size_t>(w));
  pixels = std::move(cut);  // the frame keeps its surface object
  gif.SetFrameLeft(n, newLeft);
  gif.SetFrameTop(n, newTop);
  // The mask follows the cut pixels.
  gif.FrameMask(n, gif.FrameTransparentColorIndex(n));
}

// The smallest rectangle holding every pixel that is not t; empty when all
// are t.
Rect OpaqueBounds(const cDIB& dib, std::uint8_t t) {
  const std::int32_t w = dib.Width(), h = dib.Height();
  auto rowOpaque = [&](std::int32_t y) {
    const std::uint8_t* row = dib.Row(y);
    for (std::int32_t x = 0; x < w; ++x)
      if (row[x] != t) return true;
    return false;
  };
  Rect r{0, 0, w, h};
  std::int32_t top = 0;
  while (top < h && !rowOpaque(top)) ++top;
  if (top == h) return Rect{};
  std::int32_t bottom = h - 1;
  while (bottom > top && !rowOpaque(bottom)) --bottom;
  auto columnOpaque = [&](std::int32_t x) {
    for (std::int32_t y = top; y <= bottom; ++y)
      if (dib.Row(y)[x] != t) return true;
    return false;
  };
  std::int32_t left = 0;
  while (left < w && !columnOpaque(left)) ++left;
  std::int32_t right = w - 1;
  while (right > left && !columnOpaque(right)) --right;
  r = Rect{left, top, right + 1, bottom + 1};
  return r;
}

}  // namespace

bool CropFrame(cGIF& oGIF, std::int32_t nFrame, const Rect& rc) {
  try {
    CropFrameOrRaise(oGIF, nFrame, rc);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool CropTransparentBorders(cGIF& oGIF) {
  try {
    const std::int32_t count = oGIF.FramesCount();
    // Index 0 unused: frames are numbered from 1.
    std::vector<Rect> rcCrop(static_cast<std::size_t>(count) + 1);
    std::vector<char> bCrop(static_cast<std::size_t>(count) + 1, 0);
    for (std::int32_t c = 1; c <= count; ++c) {
      const cDIB& dib = oGIF.FrameDIBXOR(c);
      const Rect full{0, 0, dib.Width(), dib.Height()};
      rcCrop[c] = full;
      if (!oGIF.FrameUseTransparentColor(c) || !HasPixels(dib)) continue;
      rcCrop[c] = OpaqueBounds(dib, oGIF.FrameTransparentColorIndex(c));
      // Cutting a frame that clears its rectangle on disposal would shrink
      // the area that is cleared afterwards.
      bCrop[c] = !(rcCrop[c] == full) && FrameDisposal(oGIF, c) != Disposal::Clear;
    }

    // Frames that show nothing of their own.
    for (std::int32_t e = count; e >= 2; --e) {
      if (!rcCrop[e].Empty()) continue;
      bCrop[e] = 0;
      if (!CanDropInvisibleFrame(oGIF, e)) continue;  // stays, whole
      MergeIntoPreviousFrame(oGIF, e);
      rcCrop.erase(rcCrop.begin() + e);
      bCrop.erase(bCrop.begin() + e);
    }

    // A frame that cannot be cut (its new position would pass 65535) keeps
    // its borders; the pass goes on with the next frame.
    for (std::int32_t f = 1; f <= oGIF.FramesCount(); ++f)
      if (!rcCrop[f].Empty() && bCrop[f]) CropFrame(oGIF, f, rcCrop[f]);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tv
