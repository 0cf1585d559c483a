/*
 * Implements the file list as a two-column QTreeWidget whose top-level items are the rows. Public
 * positions are 1-based and become the widget's 0-based indices; a position out of range is
 * ignored or answered empty. Column widths come from FitColumns, which works from three remembered
 * widths: the result column's base width, the widest result shown and the widest path added since
 * the list was last empty. SetResult, ClearResults, SetResultColumnWidth and viewport resizes call
 * FitColumns, while adding items does not. The Delete key and a left double-click only emit
 * removeRequested; the removal itself is left to whoever handles the signal.
 */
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
  resultBaseWidth_ = TextWidth(QStringLiteral("reduced 888.8 kB \u2192 888.8 kB (88.8% saved)"));
  setColumnWidth(kResultColumn, resultBaseWidth_);
  // Dragging the result column's edge sets its width from then on.
  connect(header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    // FitColumns sets fitting_ around its own setColumnWidth calls, so widening the column for a
    // long result is not stored as the user's chosen width.
    if (!fitting_ && section == kResultColumn) resultBaseWidth_ = size;
  });
}

int FileListView::TextWidth(const QString& text) const {
  constexpr int kCellMargins = 16;
  // Every measured width includes this padding, so a width compared with columnWidth already
  // allows for the cell's margins.
  return fontMetrics().horizontalAdvance(text) + kCellMargins;
}

void FileListView::SetResultColumnWidth(int pixels) {
  constexpr int kMinimumResultWidth = 40;
  constexpr int kMaximumResultWidth = 4000;
  // Example: 10 is stored as 40 and 5000 as 4000, before the columns are refitted.
  resultBaseWidth_ = std::clamp(pixels, kMinimumResultWidth, kMaximumResultWidth);
  FitColumns();
}

void FileListView::AddColumn(const QString& caption) { headerItem()->setText(kPathColumn, caption); }

void FileListView::SetResult(int index, const QString& text, bool failure) {
  if (index < 1 || index > Count()) return;
  QTreeWidgetItem* item = topLevelItem(index - 1);
  item->setText(kResultColumn, text);
  item->setToolTip(kResultColumn, text);
  // widestResult_ only grows here and is reset only by ClearResults; the columns are refitted only
  // when the new widest result is wider than the column already is.
  if (const int width = TextWidth(text); width > widestResult_) {
    widestResult_ = width;
    if (width > columnWidth(kResultColumn)) FitColumns();
  }
  if (failure) item->setForeground(kResultColumn, QColor(0xB0, 0x00, 0x20));
  else item->setData(kResultColumn, Qt::ForegroundRole, QVariant());
}

QString FileListView::ResultText(int index) const {
  if (index < 1 || index > Count()) return {};
  return topLevelItem(index - 1)->text(kResultColumn);
}

void FileListView::ClearResults() {
  for (int i = 1; i <= Count(); ++i) SetResult(i, QString());
  // The empty texts written above never lower widestResult_, so it is reset here, and the refit
  // lets the column fall back to its base width.
  widestResult_ = 0;
  FitColumns();
}

void FileListView::FitColumns() {
  constexpr int kMinimumPathWidth = 120;
  const int view = viewport()->width();
  // Example: view 600, widestPath_ 500, base 200, widestResult_ 350 gives pathKept 300,
  // resultWanted 350, result min(350, max(200, 300)) = 300 and a path column of 300. With
  // widestPath_ 100, pathKept is 120 and the result gets its full 350.
  const int pathKept = std::max(kMinimumPathWidth, std::min(widestPath_, view / 2));
  const int resultWanted = std::max(resultBaseWidth_, widestResult_);
  const int result = std::min(resultWanted, std::max(resultBaseWidth_, view - pathKept));
  fitting_ = true;
  setColumnWidth(kResultColumn, result);
  // The path column never drops below 120, so on a narrow view the two columns together can be
  // wider than the view.
  setColumnWidth(kPathColumn, std::max(kMinimumPathWidth, view - result));
  fitting_ = false;
}

bool FileListView::viewportEvent(QEvent* event) {
  // The view's width changes with the window and when a scroll bar comes
  // or goes; either way the path column follows.
  if (event->type() == QEvent::Resize) FitColumns();
  return QTreeWidget::viewportEvent(event);
}

// Column 0 is set directly; the next FitColumns replaces this width.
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
  // Removing items never lowers widestPath_, so it starts again only when the list is empty.
  if (Count() == 0) widestPath_ = 0;
  widestPath_ = std::max(widestPath_, TextWidth(path));
  // An item without a scan root has no UserRole data, which ItemScanRoot reads back as an empty
  // string.
  if (!scanRoot.isEmpty()) item->setData(0, Qt::UserRole, scanRoot);
  addTopLevelItem(item);
}

QString FileListView::ItemScanRoot(int index) const {
  if (index < 1 || index > Count()) return {};
  return topLevelItem(index - 1)->data(0, Qt::UserRole).toString();
}

// Items added here carry no scan root, and they are added with a single call.
void FileListView::AddItems(const QStringList& paths) {
  QList<QTreeWidgetItem*> items;
  items.reserve(paths.size());
  if (Count() == 0) widestPath_ = 0;
  for (const QString& path : paths) {
    auto* item = new QTreeWidgetItem(QStringList{path});
    item->setToolTip(0, path);
    widestPath_ = std::max(widestPath_, TextWidth(path));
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
  // The view allows a single selection, so the first selected item is the only one.
  return indexOfTopLevelItem(selected.first()) + 1;
}

void FileListView::SelectIndex(int index) {
  // The selection is cleared first, so an out-of-range index leaves nothing selected.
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
  // Double-clicks with other buttons get only the view's default handling.
  if (event->button() == Qt::LeftButton) emit removeRequested();
}

}  // namespace tv
