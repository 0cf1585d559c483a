// The file list of the main window: one column of full paths, in the order
// they were added. An item is only its text; nothing sorts the list and
// duplicates are allowed. Positions are 1-based, as the run reads them.
#pragma once

#include <QStringList>
#include <QTreeWidget>

namespace tv {

class FileListView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit FileListView(QWidget* parent = nullptr);

  // Column set-up, done by the window at start-up.
  void AddColumn(const QString& caption);
  void SetColumnWidth(int pixels);

  int Count() const;
  // Text of the item at a 1-based position; empty when out of range.
  QString ItemText(int index) const;
  QStringList Items() const;
  void AddItem(const QString& path);
  void AddItems(const QStringList& paths);
  // Removes the item at a 1-based position; out of range does nothing.
  void RemoveItemAt(int index);
  // 1-based position of the selected item, 0 when none is selected.
  int SelectedIndex() const;
  void SelectIndex(int index);

 signals:
  // Double-click anywhere in the list, or the Delete key.
  void removeRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace tv
