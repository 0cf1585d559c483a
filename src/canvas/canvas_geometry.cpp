/*
 * Computes the preview canvas from the client size, the zoom and the picture. Layout sets where
 * the picture sits and how far it can pan, keeping the relative pan position. Blit turns that
 * layout into source and destination rectangles, PictureCoords maps a client point back to picture
 * pixels, and BeginPan and PanTo move the position by mouse steps. Blit, PictureCoords and PanTo
 * all read the fields that Layout stored last.
 */
#include "canvas/canvas_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/error.h"

namespace tv {
namespace {

// Sizes of a zoomed picture can pass 32 bits with a large zoom; the canvas
// saturates instead of failing inside a paint or resize event.
std::int32_t Saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::int32_t Round(double value) { return Saturate(RoundHalfEven(value)); }

// One axis of the pan-mode layout.
void LayoutAxis(std::int32_t client, std::int32_t picture, std::int32_t zoom, std::int32_t& max, std::int32_t& size,
                std::int32_t& start) {
  // The zoomed size is taken in 64 bits. Example: a client of 800 and a zoomed 1200 give max 400,
  // size 800 and start 0; a zoomed 500 gives max 0, size 500 and start (800 - 500) / 2 = 150.
  const std::int64_t zoomed = static_cast<std::int64_t>(zoom) * picture;
  if (client >= zoomed) {
    max = 0;
    size = Saturate(zoomed);
  } else {
    max = Saturate(zoomed - client);
    size = client;
  }
  start = Saturate((static_cast<std::int64_t>(client) - size) / 2);
}

// Relative pan position: the same share of the new range as of the old one.
std::int32_t KeepRelative(float lastPos, float lastMax, std::int32_t max) {
  // A zero earlier range gives the centre, max / 2. Otherwise position 100 of 400 with a new max
  // of 800 gives 100 * 800 / 400 = 200.
  if (lastMax != 0) {
    const std::int64_t num = RoundHalfEven(static_cast<double>(lastPos) * max);
    const std::int64_t den = RoundHalfEven(lastMax);
    if (den != 0) return Saturate(num / den);
  }
  return max / 2;
}

// Pan-mode blit along one axis.
void BlitAxis(bool panned, std::int32_t imgStart, std::int32_t imgSize, std::int32_t pos, std::int32_t zoom,
              std::int32_t picture, std::int32_t& d, std::int32_t& dSize, std::int32_t& s, std::int32_t& sSize) {
  if (!panned) {
    d = imgStart;
    dSize = imgSize;
    s = 0;
    sSize = picture;
    return;
  }
  // The destination starts left of the area by the part of the first zoomed pixel already panned
  // off: zoom 4 and pos 10 give d = imgStart - 2 and source column 2. One extra source pixel on
  // each side covers the partly visible pixels.
  d = imgStart - pos % zoom;
  dSize = Saturate(static_cast<std::int64_t>(zoom) * (imgSize / zoom) + 2LL * zoom);
  s = pos / zoom;
  sSize = imgSize / zoom + 2;
}

std::int32_t PictureAxis(double v, bool fit, std::int32_t imgStart, std::int32_t imgSize, std::int32_t pos,
                         std::int32_t zoom, std::int32_t picture) {
  double result;
  if (fit) {
    // An empty picture area or picture would divide by zero, so 0 is returned.
    if (imgSize == 0 || picture == 0) return 0;
    // Fit mode has imgSize / picture client pixels per picture pixel: imgSize 400, picture 200 and
    // v = imgStart + 5 give floor(2.5) = 2.
    result = std::floor((v - imgStart) / (static_cast<double>(imgSize) / picture));
  } else {
    // In pan mode, v + pos is a zoomed coordinate: zoom 4, pos 10 and v - imgStart = 3 give
    // floor(13 / 4) = 3.
    result = std::floor((v + pos - imgStart) / zoom);
  }
  // The value is clamped as a double first, so the cast to 64 bits never gets a value out of
  // range.
  return Saturate(static_cast<std::int64_t>(std::clamp(result, -2147483648.0, 2147483647.0)));
}

}  // namespace

void CanvasGeometry::Layout(std::int32_t clientWidth, std::int32_t clientHeight, const cDIB& dib) {
  // Without a surface, the picture size, the ranges and the last positions are zeroed; ImgLeft,
  // ImgTop and the last ranges keep their values.
  if (!dib.hDIB()) {
    ImgWidth = ImgHeight = 0;
    HMax = VMax = 0;
    LastHPos = LastVPos = 0;
    return;
  }
  if (FitMode) {
    dib.GetBestFitInfo(clientWidth, clientHeight, ImgLeft, ImgTop, ImgWidth, ImgHeight, false);
  } else {
    LayoutAxis(clientWidth, dib.Width(), Zoom, HMax, ImgWidth, ImgLeft);
    LayoutAxis(clientHeight, dib.Height(), Zoom, VMax, ImgHeight, ImgTop);
  }
  // The new position keeps the share of the range that the last one had, and it then becomes the
  // last one for the next layout.
  HPos = KeepRelative(LastHPos, LastHMax, HMax);
  VPos = KeepRelative(LastVPos, LastVMax, VMax);
  LastHPos = static_cast<float>(HPos);
  LastVPos = static_cast<float>(VPos);
  LastHMax = static_cast<float>(HMax);
  LastVMax = static_cast<float>(VMax);
}

CanvasBlit CanvasGeometry::Blit(const cDIB& dib) const {
  CanvasBlit b;
  // An axis is panned only in pan mode with a range. Otherwise the whole picture axis is drawn
  // onto the picture area.
  BlitAxis(!FitMode && HMax != 0, ImgLeft, ImgWidth, HPos, Zoom, dib.Width(), b.dx, b.dw, b.sx, b.sw);
  BlitAxis(!FitMode && VMax != 0, ImgTop, ImgHeight, VPos, Zoom, dib.Height(), b.dy, b.dh, b.sy, b.sh);
  return b;
}

void CanvasGeometry::PictureCoords(double x, double y, const cDIB& dib, std::int32_t& px, std::int32_t& py) const {
  if (!dib.hDIB()) {
    px = py = 0;
    return;
  }
  px = PictureAxis(x, FitMode, ImgLeft, ImgWidth, HPos, Zoom, dib.Width());
  py = PictureAxis(y, FitMode, ImgTop, ImgHeight, VPos, Zoom, dib.Height());
}

void CanvasGeometry::BeginPan(bool leftButton, double x, double y) {
  Panning = leftButton;
  AnchorX = Round(x);
  AnchorY = Round(y);
}

bool CanvasGeometry::PanTo(double x, double y) {
  // The view moves against the mouse: dragging 5 pixels right lowers HPos by 5, and the result is
  // then held within 0 to HMax.
  HPos = Round(AnchorX - x + HPos);
  VPos = Round(AnchorY - y + VPos);
  HPos = std::min(std::max(HPos, 0), HMax);
  VPos = std::min(std::max(VPos, 0), VMax);
  AnchorX = Round(x);
  AnchorY = Round(y);
  // The position is compared with the one from the previous step or layout, which is stored right
  // after.
  const bool moved = HPos != LastHPos || VPos != LastVPos;
  LastHPos = static_cast<float>(HPos);
  LastVPos = static_cast<float>(VPos);
  return moved;
}

}  // namespace tv
