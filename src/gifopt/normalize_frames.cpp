#include "gifopt/normalize_frames.h"

#include <exception>

#include "gifopt/pass_support.h"

namespace tv {

using namespace gifopt;

namespace {

// A transparent colour that no pixel uses changes nothing on screen.
void DropUnusedTransparency(cGIF& gif) {
  const std::int32_t n = gif.FramesCount();
  for (std::int32_t i = 1; i <= n; ++i) {
    if (gif.FrameUseTransparentColor(i) &&
        !HasPixelEqualTo(gif.FrameDIBXOR(i), gif.FrameTransparentColorIndex(i))) {
      gif.SetFrameUseTransparentColor(i, false);
      gif.SetFrameTransparentColorIndex(i, 0);
      gif.FrameMask(i, 0);  // the colour table shows the entry's real colour again
    }
    if (!gif.FrameUseTransparentColor(i)) gif.SetFrameTransparentColorIndex(i, 0);
  }
}

// Frame i - 1 clears or restores its rectangle, and frame i then covers
// that rectangle completely with opaque pixels: the clearing is never seen,
// so frame i - 1 may keep its pixels instead (which lets the difference pass
// compare the two). Not when frame i restores on disposal itself: its
// restore brings back the screen as it was after frame i - 1's disposal.
// Not when frame i holds indices beyond its palette, which some decoders
// show as transparent.
void DropInvisibleDisposal(cGIF& gif) {
  const std::int32_t n = gif.FramesCount();
  for (std::int32_t i = 2; i <= n; ++i) {
    if (FrameDisposal(gif, i - 1) == Disposal::Keep) continue;
    if (gif.FrameUseTransparentColor(i)) continue;
    if (FrameDisposal(gif, i) == Disposal::Restore) continue;
    const Rect previous = FrameRect(gif, i - 1);
    const Rect current = FrameRect(gif, i);
    const Rect overlap = Intersect(previous, current);
    if (overlap.Empty() || !(overlap == previous)) continue;
    if (FrameHasOutOfRangePixels(gif, i)) continue;
    gif.SetFrameDisposalMethod(i - 1, 0);
  }
}

// Widening a palette gives indices beyond its old end a colour. Where a
// frame's opaque pixels use such indices the file is ambiguous (decoders
// differ), so that palette is left as it is and the later passes, finding
// the pixels out of range, leave it alone too.
void WidenPalettes(cGIF& gif) {
  const std::int32_t n = gif.FramesCount();
  bool globalOutOfRange = false;
  for (std::int32_t i = 1; i <= n && !globalOutOfRange; ++i)
    if (!gif.LocalPaletteUsed(i) && FrameHasOutOfRangePixels(gif, i)) globalOutOfRange = true;

  // Room for the background index in the global palette.
  if (globalOutOfRange) {
    // left as it is
  } else if (gif.GlobalPaletteExists() && gif.GlobalPaletteEntries() - 1 < gif.ScreenBackgroundColorIndex())
    gif.SetGlobalPaletteEntries(gif.ScreenBackgroundColorIndex() + 1);

  // Room for the transparent index of the last frame on the global palette.
  if (gif.GlobalPaletteExists() && !globalOutOfRange) {
    std::int32_t t = static_cast<std::uint8_t>(gif.GlobalPaletteEntries() - 1);
    for (std::int32_t i = 1; i <= n; ++i)
      if (!gif.LocalPaletteUsed(i)) t = gif.FrameTransparentColorIndex(i);
    if (gif.GlobalPaletteEntries() - 1 < t) {
      gif.SetGlobalPaletteEntries(t + 1);
      for (std::int32_t i = 1; i <= n; ++i)
        if (!gif.LocalPaletteUsed(i)) gif.SetLocalPaletteEntries(i, gif.GlobalPaletteEntries());
    }
  }

  // Room for each local palette's transparent index.
  for (std::int32_t i = 1; i <= n; ++i) {
    if (gif.LocalPaletteUsed(i) && gif.FrameUseTransparentColor(i) &&
        gif.LocalPaletteEntries(i) - 1 < gif.FrameTransparentColorIndex(i) && !FrameHasOutOfRangePixels(gif, i))
      gif.SetLocalPaletteEntries(i, gif.FrameTransparentColorIndex(i) + 1);
  }
}

}  // namespace

bool NormalizeFrames(cGIF& oGIF) {
  try {
    DropUnusedTransparency(oGIF);
    DropInvisibleDisposal(oGIF);
    // The last frame's disposal is never seen: a browser clears the screen
    // when the animation starts over, and keeps the last picture when it
    // ends.
    if (oGIF.FramesCount() >= 1) oGIF.SetFrameDisposalMethod(oGIF.FramesCount(), 0);
    WidenPalettes(oGIF);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tv
