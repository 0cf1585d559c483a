// A report of the files the window looks for beside the program or in the
// installed share folder (the samples, the drag and hand pointers, the
// skin): where each one was looked for and whether it was found and could
// be read. It lets an installation be checked without a mouse. Quiet
// unless asked for with QT_LOGGING_RULES="trimvane.files.info=true"; the
// lines go to stderr, each beginning with "trimvane.files: ".
#pragma once

#include <QLoggingCategory>
#include <QString>

namespace tv {

class SettingsStore;

Q_DECLARE_LOGGING_CATEGORY(lcProgramFiles)

// Call after the start-up sequence, when the sample record is made.
void LogProgramFiles(const QString& programFolder, const SettingsStore& settings);

}  // namespace tv
