/*
 * Computes where a folder dialog opens and cleans the folder it returns, through
 * StartOfFolderDialog and FolderDialogResult. The tests check both on literal paths and temporary
 * folders, then run the real BrowseForFolder. In that run a single-shot timer finds the modal
 * QFileDialog, records its title and selection, and accepts or rejects it.
 */
#include "filelist/folder_dialog.h"

#include <gtest/gtest.h>

#include "qt_print.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <filesystem>

#include "support/test_support.h"

namespace tv {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

TEST(FolderDialog, OpensOnTheParentWithTheStartFolderSelected) {
  tvtest::TempDir dir;
  std::filesystem::create_directories(dir.path() / "Fotos 2024");
  // A start with a trailing separator opens on its parent with the folder's own name selected. The
  // root has no parent and opens on itself with nothing selected.
  const FolderDialogStart s = StartOfFolderDialog(Q(dir.str() + "/Fotos 2024/"));
  EXPECT_EQ(s.directory, Q(dir.str()));
  EXPECT_EQ(s.selection, QStringLiteral("Fotos 2024"));
  const FolderDialogStart root = StartOfFolderDialog(QStringLiteral("/"));
  EXPECT_EQ(root.directory, QStringLiteral("/"));
  EXPECT_TRUE(root.selection.isEmpty());
  // Empty or vanished: the dialog's own default.
  EXPECT_TRUE(StartOfFolderDialog(QString()).directory.isEmpty());
  EXPECT_TRUE(StartOfFolderDialog(Q(dir.str() + "/gone")).directory.isEmpty());
}

TEST(FolderDialog, ReturnsTheRootWithItsSeparatorAndOtherFoldersWithout) {
  EXPECT_EQ(FolderDialogResult(QStringLiteral("/")), QStringLiteral("/"));
  // Only the root keeps its trailing separator. An empty string stays empty.
  EXPECT_EQ(FolderDialogResult(QStringLiteral("/home/u/Out/")), QStringLiteral("/home/u/Out"));
  EXPECT_EQ(FolderDialogResult(QStringLiteral("/home/u/Out")), QStringLiteral("/home/u/Out"));
  EXPECT_EQ(FolderDialogResult(QString()), QString());
}

// The real dialog, answered by a timer so nothing waits for a person.
QString RunDialog(const QString& start, bool accept, QString* shownTitle, QStringList* shownSelection) {
  // The timer fires inside the dialog's own event loop. The lambda copies the pointers and writes
  // the title and selection through them.
  QTimer::singleShot(50, [=] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // If the active modal widget is not a QFileDialog, the timer returns without answering.
    if (!dialog) return;
    *shownTitle = dialog->windowTitle();
    *shownSelection = dialog->selectedFiles();
    // accept() is protected in QFileDialog; QDialog's is the public slot.
    if (accept) static_cast<QDialog*>(dialog)->accept();
    else dialog->reject();
  });
  // BrowseForFolder blocks until the timer accepts or rejects the dialog.
  return BrowseForFolder(nullptr, QStringLiteral("Please select folder:"), start);
}

TEST(FolderDialog, PreselectsTheStartFolderAndGivesBackTheChoice) {
  tvtest::TempDir dir;
  std::filesystem::create_directories(dir.path() / "Last");
  std::filesystem::create_directories(dir.path() / "Other");
  const QString last = Q(dir.str() + "/Last");
  QString title;
  QStringList selection;
  // Accepting returns the preselected start folder unchanged. Rejecting returns an empty string.
  EXPECT_EQ(RunDialog(last, true, &title, &selection), last);
  EXPECT_EQ(title, QStringLiteral("Please select folder:"));
  EXPECT_EQ(selection, QStringList{last});
  EXPECT_EQ(RunDialog(last, false, &title, &selection), QString());
}

}  // namespace
}  // namespace tv
