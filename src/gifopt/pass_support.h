// Shared helpers of the optimiser passes: frame rectangles, what a disposal
// method does to the screen, and pixel scans. Internal to src/gifopt.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gif/gif_document.h"
#include "gif/rect.h"
#include "imaging/dib.h"

namespace tv::gifopt {

// Rectangles are tv::Rect (gif/rect.h), with Intersect.

// The frame's rectangle on the logical screen (positions and sizes fit in
// 32 bits: at most 65535 + 65535).
inline Rect FrameRect(const cGIF& gif, std::int32_t n) {
  const cDIB& dib = gif.FrameDIBXOR(n);
  const std::int32_t l = gif.FrameLeft(n), t = gif.FrameTop(n);
  return Rect{l, t, l + dib.Width(), t + dib.Height()};
}

// What a disposal method does after the frame's delay, as browsers treat
// the values: 2 clears the frame's rectangle, 3 and 4 bring back the screen
// as it was before the frame, everything else (0, 1, 5, 6, 7) keeps it.
enum class Disposal { Keep, Clear, Restore };
inline Disposal DisposalOf(std::int32_t method) {
  if (method == 2) return Disposal::Clear;
  if (method == 3 || method == 4) return Disposal::Restore;
  return Disposal::Keep;
}
inline Disposal FrameDisposal(const cGIF& gif, std::int32_t n) { return DisposalOf(gif.FrameDisposalMethod(n)); }

// A frame's pixel surface holds pixels (a frame of zero size has none).
inline bool HasPixels(const cDIB& dib) {
  return dib.BPP() == 8 && dib.lpBits() != nullptr && dib.Width() > 0 && dib.Height() > 0;
}

// The number of entries of the palette a frame's pixels index: its own, or
// the global one (0 when the frame has neither).
inline std::int32_t PaletteEntriesFor(const cGIF& gif, std::int32_t n) {
  if (gif.LocalPaletteUsed(n)) return gif.LocalPaletteEntries(n);
  return gif.GlobalPaletteExists() ? gif.GlobalPaletteEntries() : 0;
}

// True when some pixel other than `except` (-1: none) is at or beyond limit,
// an index the palette does not hold. Decoders disagree on what such a
// pixel shows, so the passes leave these frames' pixels and palettes as
// they are. Transparent pixels are exempt: every decoder tests them by
// index.
inline bool HasPixelAtOrAbove(const cDIB& dib, std::int32_t limit, std::int32_t except = -1) {
  if (!HasPixels(dib)) return false;
  if (limit > 255) return false;
  for (std::int32_t y = 0; y < dib.Height(); ++y) {
    const std::uint8_t* row = dib.Row(y);
    for (std::int32_t x = 0; x < dib.Width(); ++x)
      if (row[x] >= limit && row[x] != except) return true;
  }
  return false;
}

inline std::int32_t TransparentIndexOrNone(const cGIF& gif, std::int32_t n) {
  return gif.FrameUseTransparentColor(n) ? gif.FrameTransparentColorIndex(n) : -1;
}

inline bool FrameHasOutOfRangePixels(const cGIF& gif, std::int32_t n) {
  return HasPixelAtOrAbove(gif.FrameDIBXOR(n), PaletteEntriesFor(gif, n), TransparentIndexOrNone(gif, n));
}

// True when some pixel equals value.
inline bool HasPixelEqualTo(const cDIB& dib, std::uint8_t value) {
  if (!HasPixels(dib)) return false;
  for (std::int32_t y = 0; y < dib.Height(); ++y) {
    const std::uint8_t* row = dib.Row(y);
    if (std::memchr(row, value, static_cast<std::size_t>(dib.Width())) != nullptr) return true;
  }
  return false;
}

// Palette entries are compared as whole 4-byte values.
inline std::uint32_t Entry(const std::uint8_t* palette, std::uint8_t index) {
  std::uint32_t v;
  std::memcpy(&v, palette + 4 * index, 4);
  return v;
}

}  // namespace tv::gifopt
