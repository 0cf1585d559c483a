// The file list of the main window: one column of full paths, in the order
// they were added. An item is only its text; nothing sorts the list and
// duplicates are allowed. Positions are 1-based, as the run reads them.
// Beside the paths, a second column shows what the last run made of each
// file. The result column is as wide as the user last made it, widened
// (while the paths keep half the view, or all they need) where a result
// would be cut; the path column takes the width it leaves.
#pragma once

#include <QStringList>
#include <QTreeWidget>

namespace tv {

inline constexpr int kPathColumn = 0;
inline constexpr int kResultColumn = 1;
inline constexpr const char* kResultColumnCaption = "Result";

class FileListView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit FileListView(QWidget* parent = nullptr);

  // Column set-up, done by the window at start-up: the caption and width
  // of the path column.
  void AddColumn(const QString& caption);
  void SetColumnWidth(int pixels);
  // The result column's width before any widening for long results: the
  // user's own (by dragging its edge) or the one set here.
  int ResultColumnWidth() const { return resultBaseWidth_; }
  void SetResultColumnWidth(int pixels);

  // The result of the item at a 1-based position (out of range does
  // nothing); the tooltip shows the whole text. A failure is shown in red.
  void SetResult(int index, const QString& text, bool failure = false);
  QString ResultText(int index) const;
  void ClearResults();

  int Count() const;
  // Text of the item at a 1-based position; empty when out of range.
  QString ItemText(int index) const;
  QStringList Items() const;
  // scanRoot: the folder whose scan found the file (kept with the item, so
  // the run reaches the file from there without following links); empty
  // for a file the user chose.
  void AddItem(const QString& path, const QString& scanRoot = QString());
  // The scan root the item was added with; empty when out of range.
  QString ItemScanRoot(int index) const;
  void AddItems(const QStringList& paths);
  // Removes the item at a 1-based position; out of range does nothing.
  void RemoveItemAt(int index);
  // 1-based position of the selected item, 0 when none is selected.
  int SelectedIndex() const;
  void SelectIndex(int index);

 signals:
  // Double-click anywhere in the list, or the Delete key.
  void removeRequested();

 private:
  // Shares the view's width out between the columns (see above).
  void FitColumns();
  int TextWidth(const QString& text) const;

  int resultBaseWidth_ = 0;
  int widestResult_ = 0;  // of the results shown, text and margins
  int widestPath_ = 0;    // of the paths added since the list was empty
  bool fitting_ = false;  // the columns are being resized by FitColumns

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace tv
