#include "filelist/file_drop.h"

#include <QAbstractItemView>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "base/paths.h"

namespace tv {

bool OffersFileList(const QMimeData* data) {
  if (!data || !data->hasUrls()) return false;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return true;
  return false;
}

QStringList DroppedPaths(const QMimeData* data) {
  QStringList paths;
  if (!data) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

void AddDroppedPaths(const QStringList& paths, const std::function<void(const QString&)>& add,
                     const ScanHooks& hooks, const FoundFileAdder& addFound) {
  ErrorBoxInfo where;
  where.procedure = "ListView1_OLEDragDrop";
  for (const QString& p : paths) {
    const std::string path = p.toStdString();
    if (FolderExists(path)) {
      ForEachFileInTree(
          path, "*.*",
          [&](const std::string& file) {
            if (addFound) addFound(QString::fromStdString(file), p);
            else add(QString::fromStdString(file));
          },
          hooks, where);
    } else {
      add(p);
    }
  }
}

FileDropHandler::FileDropHandler(QAbstractItemView* list, std::function<void(const QString&)> add, ScanHooks hooks,
                                 FoundFileAdder addFound)
    : QObject(list), add_(std::move(add)), hooks_(std::move(hooks)), addFound_(std::move(addFound)) {
  // Only this handler acts on drops: the view's own drop handling would
  // treat the data as items to move.
  list->setAcceptDrops(true);
  list->viewport()->setAcceptDrops(true);
  list->setDragDropMode(QAbstractItemView::DropOnly);
  list->viewport()->installEventFilter(this);
}

bool FileDropHandler::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // Leave the effect the source proposed; without a file list, none.
      if (OffersFileList(drag->mimeData())) drag->acceptProposedAction();
      else drag->ignore();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!OffersFileList(drop->mimeData())) {
        drop->ignore();
        return true;
      }
      // Read the paths before the walk yields: the data belongs to the
      // drag, which may be gone by the time the scan comes back.
      const QStringList paths = DroppedPaths(drop->mimeData());
      drop->acceptProposedAction();
      AddDroppedPaths(paths, add_, hooks_, addFound_);
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace tv
