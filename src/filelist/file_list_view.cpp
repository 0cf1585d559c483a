#include "filelist/file_list_view.h"

#include <QHeaderView>
#include <algorithm>
#include <QKeyEvent>
#include <QMouseEvent>

namespace tv {

FileListView::FileListView(QWidget* parent) : QTreeWidget(parent) {
  // A report view of plain rows: no tree decoration, no sorting, one
  // selected row at a time.
  setColumnCount(2);
  setHeaderLabels({QString(), QString::fromLatin1(kResultColumnCaption)});
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAllColumnsShowFocus(true);
  setTextElideMode(Qt::ElideMiddle);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  // Room for a typical result; longer ones (failure reasons) are elided
  // and shown whole in the tooltip.
  setColumnWidth(kResultColumn,
                 fontMetrics().horizontalAdvance(QStringLiteral("reduced 888.8 kB \u2192 888.8 kB (88.8% saved)")) + 16);
}

void FileListView::AddColumn(const QString& caption) { headerItem()->setText(kPathColumn, caption); }

void FileListView::SetResult(int index, const QString& text, bool failure) {
  if (index < 1 || index > Count()) return;
  QTreeWidgetItem* item = topLevelItem(index - 1);
  item->setText(kResultColumn, text);
  item->setToolTip(kResultColumn, text);
  if (failure) item->setForeground(kResultColumn, QColor(0xB0, 0x00, 0x20));
  else item->setData(kResultColumn, Qt::ForegroundRole, QVariant());
}

QString FileListView::ResultText(int index) const {
  if (index < 1 || index > Count()) return {};
  return topLevelItem(index - 1)->text(kResultColumn);
}

void FileListView::ClearResults() {
  for (int i = 1; i <= Count(); ++i) SetResult(i, QString());
}

void FileListView::FitPathColumn() {
  constexpr int kMinimumPathWidth = 120;
  setColumnWidth(kPathColumn, std::max(kMinimumPathWidth, viewport()->width() - columnWidth(kResultColumn)));
}

bool FileListView::viewportEvent(QEvent* event) {
  // The view's width changes with the window and when a scroll bar comes
  // or goes; either way the path column follows.
  if (event->type() == QEvent::Resize) FitPathColumn();
  return QTreeWidget::viewportEvent(event);
}

void FileListView::SetColumnWidth(int pixels) { setColumnWidth(0, pixels); }

int FileListView::Count() const { return topLevelItemCount(); }

QString FileListView::ItemText(int index) const {
  if (index < 1 || index > Count()) return {};
  return topLevelItem(index - 1)->text(0);
}

QStringList FileListView::Items() const {
  QStringList items;
  items.reserve(Count());
  for (int i = 0; i < Count(); ++i) items << topLevelItem(i)->text(0);
  return items;
}

void FileListView::AddItem(const QString& path, const QString& scanRoot) {
  auto* item = new QTreeWidgetItem(QStringList{path});
  item->setToolTip(0, path);
  if (!scanRoot.isEmpty()) item->setData(0, Qt::UserRole, scanRoot);
  addTopLevelItem(item);
}

QString FileListView::ItemScanRoot(int index) const {
  if (index < 1 || index > Count()) return {};
  return topLevelItem(index - 1)->data(0, Qt::UserRole).toString();
}

void FileListView::AddItems(const QStringList& paths) {
  QList<QTreeWidgetItem*> items;
  items.reserve(paths.size());
  for (const QString& path : paths) {
    auto* item = new QTreeWidgetItem(QStringList{path});
    item->setToolTip(0, path);
    items << item;
  }
  addTopLevelItems(items);
}

void FileListView::RemoveItemAt(int index) {
  if (index < 1 || index > Count()) return;
  delete takeTopLevelItem(index - 1);
}

int FileListView::SelectedIndex() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (selected.isEmpty()) return 0;
  return indexOfTopLevelItem(selected.first()) + 1;
}

void FileListView::SelectIndex(int index) {
  clearSelection();
  if (index < 1 || index > Count()) return;
  QTreeWidgetItem* item = topLevelItem(index - 1);
  item->setSelected(true);
  setCurrentItem(item);
}

void FileListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) {
    emit removeRequested();
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Let the view select the row under the mouse first, then remove the
  // selected row (a double-click on empty space removes the selected one).
  QTreeWidget::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit removeRequested();
}

}  // namespace tv
