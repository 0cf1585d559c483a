#include "canvas/uc_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QRegion>

#include "canvas/dib_image.h"

namespace tv {
namespace {

std::int16_t ShiftState(Qt::KeyboardModifiers modifiers) {
  std::int16_t shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ucCanvas::kShiftMask;
  if (modifiers & Qt::ControlModifier) shift |= ucCanvas::kCtrlMask;
  if (modifiers & Qt::AltModifier) shift |= ucCanvas::kAltMask;
  return shift;
}

std::int16_t ButtonValue(Qt::MouseButtons buttons) {
  std::int16_t value = 0;
  if (buttons & Qt::LeftButton) value |= ucCanvas::kLeftButton;
  if (buttons & Qt::RightButton) value |= ucCanvas::kRightButton;
  if (buttons & Qt::MiddleButton) value |= ucCanvas::kMiddleButton;
  return value;
}

// Cuts a blit to the picture: a source rectangle reaching past the picture
// (the two extra edge pixels of a panned view) would otherwise be drawn
// from undefined pixels. The destination keeps the blit's scale.
bool ClipBlit(const CanvasBlit& b, int pictureW, int pictureH, QRectF& target, QRect& source) {
  if (b.sw <= 0 || b.sh <= 0 || b.dw <= 0 || b.dh <= 0) return false;
  const double scaleX = static_cast<double>(b.dw) / b.sw;
  const double scaleY = static_cast<double>(b.dh) / b.sh;
  const QRect wanted(b.sx, b.sy, b.sw, b.sh);
  source = wanted.intersected(QRect(0, 0, pictureW, pictureH));
  if (source.isEmpty()) return false;
  target = QRectF(b.dx + (source.x() - b.sx) * scaleX, b.dy + (source.y() - b.sy) * scaleY, source.width() * scaleX,
                  source.height() * scaleY);
  return true;
}

}  // namespace

ucCanvas::ucCanvas(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

void ucCanvas::SetDIB(cDIB&& New_DIB) {
  dib_ = std::move(New_DIB);
  imageOf_ = 0;
  image_ = QImage();
}

void ucCanvas::Repaint() {
  imageOf_ = 0;  // the owner changed the surface: convert it again
  pvPaint();
}

void ucCanvas::Resize() { pvLayout(); }

void ucCanvas::GetScrollPos(std::int32_t& x, std::int32_t& y) const {
  x = geometry_.HPos;
  y = geometry_.VPos;
}

void ucCanvas::SetScrollPos(std::int32_t x, std::int32_t y) {
  geometry_.HPos = x;
  geometry_.VPos = y;
  // The next layout (the control resized) keeps this position's share of
  // the range, as it keeps a panned one; otherwise it would go back to the
  // position of the last layout, and two previews set to the same place
  // would part at the first resize.
  geometry_.LastHPos = static_cast<float>(x);
  geometry_.LastVPos = static_cast<float>(y);
}

std::optional<QCursor> ucCanvas::UserIcon() const { return mouseIcon_; }

void ucCanvas::SetUserIcon(std::optional<QCursor> New_MouseIcon) {
  userIcon_ = std::move(New_MouseIcon);
  pvUpdateCursor();
}

void ucCanvas::SetWorkMode(std::int32_t New_WorkMode) {
  workMode_ = New_WorkMode;
  pvUpdateCursor();
}

QColor ucCanvas::WorkspaceColour() const {
  // The desktop's application-workspace colour is the dark shade behind
  // documents; Qt's own workspace (QMdiArea) paints the palette's Dark.
  return palette().color(QPalette::Dark);
}

void ucCanvas::pvLayout() {
  geometry_.Layout(width(), height(), dib_);
  pvUpdateCursor();
}

void ucCanvas::pvPaint() {
  // Qt draws in paint events only; an update outside one is queued.
  if (isVisible()) update();
}

void ucCanvas::pvUpdateCursor() {
  mouseIcon_.reset();
  if (workMode_ != 0 && userIcon_) mouseIcon_ = userIcon_;
  if (mouseIcon_) setCursor(*mouseIcon_);
  else unsetCursor();
}

const QImage& ucCanvas::Image() {
  const std::uintptr_t id = dib_.hDIB();
  if (imageOf_ != id || imageW_ != dib_.Width() || imageH_ != dib_.Height() || imageBpp_ != dib_.BPP() || id == 0) {
    image_ = DibToImage(dib_);
    imageOf_ = id;
    imageW_ = dib_.Width();
    imageH_ = dib_.Height();
    imageBpp_ = dib_.BPP();
  }
  return image_;
}

void ucCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor background = WorkspaceColour();
  const QImage& image = Image();
  if (!dib_.hDIB() || image.isNull()) {
    painter.fillRect(rect(), background);
    return;
  }
  // The background is the client area minus the picture's rectangle.
  QRegion region(rect());
  region -= QRect(geometry_.ImgLeft, geometry_.ImgTop, geometry_.ImgWidth, geometry_.ImgHeight);
  for (const QRect& r : region) painter.fillRect(r, background);

  QRectF target;
  QRect source;
  if (ClipBlit(geometry_.Blit(dib_), image.width(), image.height(), target, source)) {
    // Colour-on-colour nearest-neighbour scaling, as a stretch blit does.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, image, source);
  }
}

void ucCanvas::resizeEvent(QResizeEvent*) {
  pvLayout();
  pvPaint();
  emit Resized();
}

void ucCanvas::Emit(void (ucCanvas::*signal)(std::int16_t, std::int16_t, std::int32_t, std::int32_t),
                    std::int16_t button, QMouseEvent* event) {
  std::int32_t x = 0, y = 0;
  geometry_.PictureCoords(event->position().x(), event->position().y(), dib_, x, y);
  emit(this->*signal)(button, ShiftState(event->modifiers()), x, y);
}

void ucCanvas::mousePressEvent(QMouseEvent* event) {
  geometry_.BeginPan(event->button() == Qt::LeftButton, event->position().x(), event->position().y());
  if (geometry_.Panning && workMode_ == 0 && geometry_.CanPan()) {
    mouseIcon_ = QCursor(Qt::ClosedHandCursor);
    setCursor(*mouseIcon_);
  }
  Emit(&ucCanvas::MouseDown, ButtonValue(event->button()), event);
}

void ucCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (geometry_.Panning && workMode_ == 0) {
    if (geometry_.PanTo(event->position().x(), event->position().y())) {
      pvPaint();
      emit Scroll();
    }
  }
  Emit(&ucCanvas::MouseMove, ButtonValue(event->buttons()), event);
}

void ucCanvas::mouseReleaseEvent(QMouseEvent* event) {
  geometry_.Panning = false;
  if (workMode_ == 0 && geometry_.CanPan()) {
    mouseIcon_ = QCursor(Qt::OpenHandCursor);
    setCursor(*mouseIcon_);
  }
  Emit(&ucCanvas::MouseUp, ButtonValue(event->button()), event);
}

}  // namespace tv
