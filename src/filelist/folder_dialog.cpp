/*
 * Shows Qt's folder dialog on the start folder's parent with that folder selected, and returns the
 * chosen folder as a cleaned path.
 */
#include "filelist/folder_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace tv {

FolderDialogStart StartOfFolderDialog(const QString& startFolder) {
  if (startFolder.isEmpty()) return {};
  const QFileInfo info(QDir::cleanPath(startFolder));
  // A file, a missing path or an empty path leaves both fields empty, so the dialog opens where it
  // chooses.
  if (!info.isDir()) return {};
  // The root has no parent or name of its own, so "/" opens on "/" itself with no selection.
  if (info.isRoot()) return {info.absoluteFilePath(), QString()};
  // Example: "/home/user/pics/" cleans to "/home/user/pics" and gives directory "/home/user" with
  // selection "pics".
  return {info.absolutePath(), info.fileName()};
}

QString FolderDialogResult(const QString& chosen) {
  if (chosen.isEmpty()) return {};
  const QString clean = QDir::cleanPath(chosen);  // drops trailing separators, keeps "/"
  return clean;
}

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder) {
  QFileDialog dialog(owner, title);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // Qt's own dialog: the platform's may not honour an initial selection.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  const FolderDialogStart start = StartOfFolderDialog(startFolder);
  if (!start.directory.isEmpty()) dialog.setDirectory(start.directory);
  if (!start.selection.isEmpty()) dialog.selectFile(start.selection);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  // Cancelling, or accepting with no selection, returns an empty string.
  return chosen.isEmpty() ? QString() : FolderDialogResult(chosen.first());
}

}  // namespace tv
