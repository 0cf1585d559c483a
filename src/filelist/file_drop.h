// Files and folders dropped on the file list from a file manager. The
// platform's file list is the "text/uri-list" of local files; any other
// data is refused.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "scan/folder_scan.h"

class QAbstractItemView;
class QMimeData;

namespace tv {

// True when the data offers a file list: at least one local file URL.
bool OffersFileList(const QMimeData* data);

// The dropped local paths, in the order the data lists them.
QStringList DroppedPaths(const QMimeData* data);

// Adds the dropped paths: a folder adds every file of its tree (pattern
// "*.*", the folder's own files first, then breadth-first by level,
// skipping "~" names and hidden files); anything else is added unchanged,
// without any check. Failures inside a folder's walk show the common error
// box at Form1.ListView1_OLEDragDrop and the drop goes on. A file found
// in a dropped folder goes to addFound with that folder, where given.
using FoundFileAdder = std::function<void(const QString& path, const QString& scanRoot)>;
void AddDroppedPaths(const QStringList& paths, const std::function<void(const QString&)>& add,
                     const ScanHooks& hooks, const FoundFileAdder& addFound = {});

// Accepts drops on a list view: refuses data without a file list while
// dragging over it, and adds what is dropped through AddDroppedPaths.
class FileDropHandler : public QObject {
  Q_OBJECT

 public:
  FileDropHandler(QAbstractItemView* list, std::function<void(const QString&)> add, ScanHooks hooks = {},
                  FoundFileAdder addFound = {});

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(const QString&)> add_;
  ScanHooks hooks_;
  FoundFileAdder addFound_;
};

}  // namespace tv
