/*
 * Writes one info line under the trimvane.files category for each file the window looks for. These
 * are the samples folder, the sample files the button would add under the stored Snapshot setting,
 * the drag and hand pointers, and the skin. Each line gives the path that was looked up and
 * whether the file was found or could be read.
 */
#include "app/gui/program_files_log.h"

#include <QPixmap>
#include <string>

#include "app/gui/cursor_file.h"
#include "app/gui/settings_store.h"
#include "base/paths.h"
#include "scan/sample_files.h"
#include "filelist/snapshot_setting.h"

namespace tv {

Q_LOGGING_CATEGORY(lcProgramFiles, "trimvane.files", QtWarningMsg)

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

const char* Found(bool found) { return found ? "found" : "not found"; }

}  // namespace

void LogProgramFiles(const QString& programFolder, const SettingsStore& settings) {
  // With info messages off for this category, the function returns before any folder is searched
  // or any picture or cursor is loaded.
  if (!lcProgramFiles().isInfoEnabled()) return;
  const std::string folder = programFolder.toStdString();

  const std::string samples = FindSamplesFolder(folder);
  qCInfo(lcProgramFiles).noquote() << "samples folder:" << Q(samples) << Found(FolderExists(samples));
  // What "Load Sample/Example Files" would add to an empty list.
  const auto added =
      SampleFilesToAdd(SnapshotFromSetting(settings.GetSetting(QStringLiteral("Snapshot"))), {});
  qCInfo(lcProgramFiles).noquote() << "sample files the button adds:" << added.size();
  for (const std::string& path : added) qCInfo(lcProgramFiles).noquote() << "  " << Q(path);

  // Read the way the list reads it at each press.
  const QString drag = Q(FindBesideProgram(folder, "drag.ico"));
  // A null QPixmap covers both a missing file and an unreadable one; this line does not tell them
  // apart.
  qCInfo(lcProgramFiles).noquote() << "drag pointer:" << drag << (QPixmap(drag).isNull() ? "not readable" : "loaded");

  const QString hand = Q(FindBesideProgram(folder, "HAND-M.CUR"));
  // Existence is checked before loading, so a missing hand file and an unreadable one are reported
  // apart, though the standard hand is used in both cases.
  qCInfo(lcProgramFiles).noquote() << "hand pointer:" << hand
                                   << (!FileExists(hand.toStdString()) ? "not found (the standard hand is used)"
                                       : LoadCursorFile(hand)         ? "loaded"
                                                                      : "not readable (the standard hand is used)");

  const std::string skin = FindBesideProgram(folder, "x/o.cjs");
  qCInfo(lcProgramFiles).noquote() << "skin:" << Q(skin) << Found(FileExists(skin));
}

}  // namespace tv
