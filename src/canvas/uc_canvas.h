// ucCanvas: the preview control. It owns one cDIB and shows it either
// scaled down to fit, or at an integer zoom with the part that does not fit
// reachable by dragging (panning). The rest of the control shows the
// workspace colour. Mouse events are passed on in picture coordinates.
//
// The owner's calling order after changing DIB, FitMode or Zoom is
// Resize, then Repaint.
#pragma once

#include <QCursor>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "canvas/canvas_geometry.h"
#include "imaging/dib.h"

namespace tv {

class ucCanvas : public QWidget {
  Q_OBJECT

 public:
  // Mouse button and shift-state values passed with the mouse events.
  enum : std::int16_t { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };
  enum : std::int16_t { kShiftMask = 1, kCtrlMask = 2, kAltMask = 4 };

  explicit ucCanvas(QWidget* parent = nullptr);

  cDIB& DIB() { return dib_; }
  const cDIB& DIB() const { return dib_; }
  // Assigns a surface (an empty cDIB releases the picture).
  void SetDIB(cDIB&& New_DIB);

  // Draws the control now from the current DIB.
  void Repaint();
  // Lays the picture out again (no painting).
  void Resize();
  void GetScrollPos(std::int32_t& x, std::int32_t& y) const;
  // Stored as given: no clamping, no painting. A later resize keeps the
  // position's share of the range.
  void SetScrollPos(std::int32_t x, std::int32_t y);

  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool New_Enabled) { setEnabled(New_Enabled); }
  // Takes effect at the next Resize.
  bool FitMode() const { return geometry_.FitMode; }
  void SetFitMode(bool New_FitMode) { geometry_.FitMode = New_FitMode; }
  // The owner's pointer for user mode; reading gives the control's current
  // pointer (none when the control shows the default one).
  std::optional<QCursor> UserIcon() const;
  void SetUserIcon(std::optional<QCursor> New_MouseIcon);
  // 0: pan mode (hand pointers, dragging pans); other values: user mode.
  std::int32_t WorkMode() const { return workMode_; }
  void SetWorkMode(std::int32_t New_WorkMode);
  // At least 1; takes effect at the next Resize.
  std::int32_t Zoom() const { return geometry_.Zoom; }
  void SetZoom(std::int32_t New_Zoom) { geometry_.SetZoom(New_Zoom); }

  const CanvasGeometry& Geometry() const { return geometry_; }
  // The colour of the area the picture does not cover.
  QColor WorkspaceColour() const;

 signals:
  void MouseDown(std::int16_t Button, std::int16_t Shift, std::int32_t X, std::int32_t Y);
  void MouseMove(std::int16_t Button, std::int16_t Shift, std::int32_t X, std::int32_t Y);
  void MouseUp(std::int16_t Button, std::int16_t Shift, std::int32_t X, std::int32_t Y);
  void Scroll();
  void Resized();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void pvLayout();
  void pvPaint();
  void pvUpdateCursor();
  const QImage& Image();
  void Emit(void (ucCanvas::*signal)(std::int16_t, std::int16_t, std::int32_t, std::int32_t), std::int16_t button,
            QMouseEvent* event);

  cDIB dib_;
  CanvasGeometry geometry_;
  std::int32_t workMode_ = 0;
  std::optional<QCursor> userIcon_;
  std::optional<QCursor> mouseIcon_;
  // The picture converted for drawing, and the surface it was made from.
  QImage image_;
  std::uintptr_t imageOf_ = 0;
  std::int32_t imageW_ = 0, imageH_ = 0, imageBpp_ = 0;
};

}  // namespace tv
