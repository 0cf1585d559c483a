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
  if (busy_ && busy_()) list_->viewport()->setCursor(Qt::WaitCursor);
  else if (dragCursorLoaded_) list_->viewport()->setCursor(QCursor(icon));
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

  // The tooltip shows the full path and a run's result stands beside its
  // path: both travel with the text.
  for (int column = 0; column < list_->columnCount(); ++column) {
    for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::ForegroundRole)}) {
      const QVariant movingData = moving->data(column, role);
      moving->setData(column, role, hover->data(column, role));
      hover->setData(column, role, movingData);
    }
  }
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
  list_->viewport()->setCursor(busy_ && busy_() ? Qt::WaitCursor : Qt::ArrowCursor);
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
