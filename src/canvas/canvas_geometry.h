// The arithmetic of the preview canvas, kept apart from the widget so it
// can be checked number by number: where the picture sits in the control,
// how far it can be panned, which part of the picture is drawn where, and
// the picture coordinates of a point of the control.
//
// All lengths are pixels of the control's client area. Every rounding takes
// halves to the even neighbour; integer division truncates toward zero.
#pragma once

#include <cstdint>

#include "imaging/dib.h"

namespace tv {

// One nearest-neighbour blit: source rectangle of the picture (top-down
// picture rows) onto the destination rectangle of the control.
struct CanvasBlit {
  std::int32_t dx = 0, dy = 0, dw = 0, dh = 0;
  std::int32_t sx = 0, sy = 0, sw = 0, sh = 0;
};

struct CanvasGeometry {
  std::int32_t Zoom = 1;  // at least 1
  bool FitMode = false;

  std::int32_t ImgLeft = 0, ImgTop = 0;      // where the visible picture starts
  std::int32_t ImgWidth = 0, ImgHeight = 0;  // size of the picture area on screen
  std::int32_t HPos = 0, VPos = 0;           // pan position in zoomed pixels
  std::int32_t HMax = 0, VMax = 0;           // pan range
  float LastHPos = 0, LastVPos = 0;          // position at the last layout or pan step
  float LastHMax = 0, LastVMax = 0;          // range at the last layout
  bool Panning = false;
  std::int32_t AnchorX = 0, AnchorY = 0;     // last mouse position while panning

  // Stores the zoom, 1 when it is below 1.
  void SetZoom(std::int32_t New_Zoom) { Zoom = New_Zoom < 1 ? 1 : New_Zoom; }

  // The layout of a picture in a client area of the given size. Keeps the
  // relative pan position of the last layout; a new picture after an empty
  // layout starts centred.
  void Layout(std::int32_t clientWidth, std::int32_t clientHeight, const cDIB& dib);

  // Whether dragging can move the picture (pan mode with a range).
  bool CanPan() const { return !FitMode && (HMax != 0 || VMax != 0); }

  // Source and destination of the picture blit; in pan mode two extra
  // source pixels cover the partly visible pixels at both edges.
  CanvasBlit Blit(const cDIB& dib) const;

  // Picture coordinates of a client point; (0, 0) without a picture.
  void PictureCoords(double x, double y, const cDIB& dib, std::int32_t& px, std::int32_t& py) const;

  // Mouse button down: panning starts with the left button.
  void BeginPan(bool leftButton, double x, double y);
  // One pan step to the mouse position; true when the position changed
  // (the owner then repaints and reports the scroll).
  bool PanTo(double x, double y);
};

}  // namespace tv
