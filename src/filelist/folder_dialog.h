// The folder-browse dialog: a Qt folder dialog that opens on the start
// folder's parent with the start folder selected, as the add-all and the
// output-folder buttons want.
#pragma once

#include <QString>

class QWidget;

namespace tv {

// Where the dialog opens and what it selects for a start folder: its
// parent folder and its own name. A missing or empty start folder leaves
// the dialog's own default (both empty); the root opens on itself.
struct FolderDialogStart {
  QString directory;
  QString selection;
};
FolderDialogStart StartOfFolderDialog(const QString& startFolder);

// The path as BrowseForFolder returns it: the root as "/", other folders
// without a trailing separator; empty for an empty answer.
QString FolderDialogResult(const QString& chosen);

// Shows the dialog (title as its caption, only folders selectable) and
// returns the chosen folder, or "" when the user cancels.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder);

}  // namespace tv
