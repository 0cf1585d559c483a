#include "filelist/list_mover.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QTreeWidget>

namespace tv {

ListItemMover::ListItemMover(QTreeWidget* list, QString dragIconPath)
    : QObject(list), list_(list), dragIconPath_(std::move(dragIconPath)) {
  list_->viewport()->installEventFilter(this);
  // The press starts the move (the item click); the release would be too
  // late for a drag that begins on the entry.
  connect(list_, &QTreeWidget::itemPressed, this, [this] { ItemClick(); });
}

QTreeWidgetItem* ListItemMover::MovingItem() const {
  if (!movingItem_.isValid()) return nullptr;
  return list_->topLevelItem(movingItem_.row());
}

void ListItemMover::ItemClick() {
  const QPixmap icon(dragIconPath_);
  dragCursorLoaded_ = !icon.isNull();
  if (dragCursorLoaded_) list_->viewport()->setCursor(QCursor(icon));
  else list_->viewport()->unsetCursor();
  // Dragging an entry moves it inside the list; it never leaves the list.
  list_->setDragEnabled(false);
  QTreeWidgetItem* selected = list_->currentItem();
  if (selected && !selected->isSelected()) selected = nullptr;
  movingItem_ = selected ? QPersistentModelIndex(list_->indexFromItem(selected)) : QPersistentModelIndex();
}

void ListItemMover::MouseDownAt() { bMouseDown_ = true; }

void ListItemMover::MouseMoveAt(const QPoint& listPos, int screenY) {
  if (mouseMoveHook_) mouseMoveHook_();
  if (!bMouseDown_) return;
  QTreeWidgetItem* hover = list_->itemAt(listPos);
  QTreeWidgetItem* moving = MovingItem();
  if (!hover || !moving || hover->text(0) == moving->text(0)) return;

  // The tooltip shows the full path: it travels with the text.
  const QString movingText = moving->text(0);
  const QString movingTip = moving->toolTip(0);
  moving->setText(0, hover->text(0));
  moving->setToolTip(0, hover->toolTip(0));
  hover->setText(0, movingText);
  hover->setToolTip(0, movingTip);
  list_->clearSelection();
  list_->setCurrentItem(hover);
  hover->setSelected(true);
  movingItem_ = QPersistentModelIndex(list_->indexFromItem(hover));

  const int position = list_->indexOfTopLevelItem(hover);  // 0-based
  if (screenY < kAutoScrollUpBelowY) {
    if (position >= 1) list_->scrollToItem(list_->topLevelItem(position - 1));
  } else if (screenY > kAutoScrollDownAboveY) {
    if (position + 1 < list_->topLevelItemCount()) list_->scrollToItem(list_->topLevelItem(position + 1));
  }
}

void ListItemMover::MouseUpAt() {
  bMouseDown_ = false;
  list_->viewport()->setCursor(Qt::ArrowCursor);
}

bool ListItemMover::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      MouseDownAt();
      break;
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(event);
      MouseMoveAt(me->position().toPoint(), static_cast<int>(me->globalPosition().y()));
      break;
    }
    case QEvent::MouseButtonRelease:
      MouseUpAt();
      break;
    default:
      break;
  }
  // The list goes on to handle the event as well (selection, tooltips).
  return QObject::eventFilter(watched, event);
}

}  // namespace tv
