// Moving an entry of the file list by dragging it: the entry's path
// follows the mouse one position per entry passed, by exchanging texts
// with each entry it passes (an entry is only its text). Clicking an entry
// shows the drag cursor read from "drag.ico" beside the program.
#pragma once

#include <QCursor>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>
#include <functional>

class QMouseEvent;
class QTreeWidget;
class QTreeWidgetItem;

namespace tv {

// Screen rows (pixels, whole screen) outside which a move scrolls the
// neighbouring entry into view.
inline constexpr int kAutoScrollUpBelowY = 305;
inline constexpr int kAutoScrollDownAboveY = 364;

class ListItemMover : public QObject {
  Q_OBJECT

 public:
  // dragIconPath: the cursor file, read at every item click; when it
  // cannot be read the click goes on with the default pointer.
  ListItemMover(QTreeWidget* list, QString dragIconPath);

  // Called at every mouse move over the list before the move itself (the
  // window restores its default pointer there).
  void SetMouseMoveHook(std::function<void()> hook) { mouseMoveHook_ = std::move(hook); }
  // While this says busy (a run or a scan), the list keeps the busy
  // pointer: clicks and releases do not put the drag cursor or the arrow
  // in its place.
  void SetBusyTest(std::function<bool()> busy) { busy_ = std::move(busy); }

  bool MouseDown() const { return bMouseDown_; }
  QTreeWidgetItem* MovingItem() const;
  bool DragCursorLoaded() const { return dragCursorLoaded_; }

  // The handlers, also called by tests with screen positions of their own.
  void ItemClick();
  void MouseDownAt();
  void MouseMoveAt(const QPoint& listPos, int screenY);
  void MouseUpAt();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTreeWidget* list_;
  QString dragIconPath_;
  std::function<void()> mouseMoveHook_;
  std::function<bool()> busy_;
  bool bMouseDown_ = false;
  // Follows the entry's position; becomes invalid if the entry is removed.
  QPersistentModelIndex movingItem_;
  bool dragCursorLoaded_ = false;
};

}  // namespace tv
