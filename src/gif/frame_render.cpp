// Drawing one frame of a cGIF onto a surface.
//
// The frame is painted as a blit through its mask would paint it: where the
// mask bit is set (a transparent pixel) the destination keeps its colour,
// elsewhere it takes the colour of the pixel's entry in DIBXOR's colour
// table. Scaling is nearest neighbour (rows and columns repeated or
// dropped, never blended). Frames are drawn upright: the frame's memory
// row 0 (the file's first row) lands on the destination's top picture row,
// although the destination, like every cDIB, stores its rows bottom-up.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/error.h"
#include "gif/gif_document.h"
#include "gif/gif_frame.h"

namespace tv {
namespace {

std::int64_t RoundNearest(double v) {
  if (!std::isfinite(v)) Raise(ErrorNumber::Overflow);
  return static_cast<std::int64_t>(std::nearbyint(v));
}

void PutPixel(std::uint8_t* p, std::int32_t bpp, const std::uint8_t* bgr) {
  if (bpp == 32) {
    p[0] = bgr[0];
    p[1] = bgr[1];
    p[2] = bgr[2];
    p[3] = 0;
  } else if (bpp == 24) {
    p[0] = bgr[0];
    p[1] = bgr[1];
    p[2] = bgr[2];
  } else {  // 16 bits, 5-5-5
    const std::uint16_t v =
        static_cast<std::uint16_t>(((bgr[2] >> 3) << 10) | ((bgr[1] >> 3) << 5) | (bgr[0] >> 3));
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
  }
}

}  // namespace

void cGIF::FrameDraw(cDIB& Dst, std::int32_t nFrame, std::int32_t Left, std::int32_t Top, float ScaleFactor,
                     bool ScreenCrop) const {
  const Frame& f = At(nFrame);
  const cDIB& src = f.DIBXOR;
  const std::int32_t bpp = Dst.BPP();
  if (!src.lpBits() || src.BPP() != 8 || !Dst.lpBits() || (bpp != 16 && bpp != 24 && bpp != 32)) return;

  std::int64_t w = src.Width();
  std::int64_t h = src.Height();
  if (ScreenCrop) {
    if (f.Left + w > screenWidth_) w = screenWidth_ - f.Left;
    if (f.Top + h > screenHeight_) h = screenHeight_ - f.Top;
    if (w < 0) w = 0;
    if (h < 0) h = 0;
  }
  const double scale = ScaleFactor;
  const std::int64_t dx0 = Left + RoundNearest(scale * f.Left);
  const std::int64_t dy0 = Top + RoundNearest(scale * f.Top);
  const std::int64_t dw = RoundNearest(scale * static_cast<double>(w));
  const std::int64_t dh = RoundNearest(scale * static_cast<double>(h));
  if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0) return;

  const bool masked = f.UseTransparentColor && f.DIBAND.lpBits() && f.DIBAND.Width() == src.Width() &&
                      f.DIBAND.Height() == src.Height();
  const std::uint8_t* table = src.ColorTable();
  const std::int32_t bytesPerPixel = bpp / 8;
  const std::int64_t yBegin = dy0 < 0 ? 0 : dy0;
  const std::int64_t yEnd = std::min<std::int64_t>(dy0 + dh, Dst.Height());
  const std::int64_t xBegin = dx0 < 0 ? 0 : dx0;
  const std::int64_t xEnd = std::min<std::int64_t>(dx0 + dw, Dst.Width());
  for (std::int64_t y = yBegin; y < yEnd; ++y) {
    const std::int32_t sy = static_cast<std::int32_t>((y - dy0) * h / dh);
    const std::uint8_t* srcRow = src.Row(sy);
    const std::uint8_t* maskRow = masked ? f.DIBAND.Row(sy) : nullptr;
    std::uint8_t* dstRow = Dst.Row(static_cast<std::int32_t>(Dst.Height() - 1 - y));
    for (std::int64_t x = xBegin; x < xEnd; ++x) {
      const std::int32_t sx = static_cast<std::int32_t>((x - dx0) * w / dw);
      if (maskRow && (maskRow[sx >> 3] & (0x80u >> (sx & 7)))) continue;
      PutPixel(dstRow + x * bytesPerPixel, bpp, table + 4 * srcRow[sx]);
    }
  }
}

StdPicture cGIF::FrameImage(std::int32_t nFrame) const {
  const Frame& f = At(nFrame);
  StdPicture picture = f.DIBXOR.Image();
  if (picture.Empty()) return picture;
  // DIBXOR shows the transparent entry black; the picture shows the frame
  // palette as it is.
  if (picture.colorTable.size() == f.Palette.size())
    std::memcpy(picture.colorTable.data(), f.Palette.data(), f.Palette.size());
  // Pictures are bottom-up; the frame keeps its first row in memory row 0.
  const std::size_t stride = static_cast<std::size_t>(picture.strideBytes);
  for (std::int32_t top = 0, bottom = picture.height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(picture.bits.begin() + static_cast<std::ptrdiff_t>(top * stride),
                     picture.bits.begin() + static_cast<std::ptrdiff_t>((top + 1) * stride),
                     picture.bits.begin() + static_cast<std::ptrdiff_t>(bottom * stride));
  }
  return picture;
}

}  // namespace tv
