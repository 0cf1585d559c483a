// trimvane: the window program.
#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "process/interrupt_cleanup.h"
#include "app/gui/dialogs.h"
#include "app/gui/form1.h"
#include "app/gui/program_files_log.h"
#include "app/gui/settings_store.h"

namespace {

constexpr const char* kUsage =
    "Usage: trimvane [--help] [--version] [Qt options] [--] [FILE|FOLDER]...\n"
    "\n"
    "Opens the Trimvane window, which makes JPEG, BMP, GIF and PNG files smaller,\n"
    "many files at a time. Files given are added to its list, and so are the\n"
    "files of each folder's tree.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "\n"
    "Qt's own options, such as -platform NAME, -display DISPLAY or -style NAME,\n"
    "are passed to Qt.\n";

// --help and --version are answered before Qt is started, so they need
// no display. -1: neither was asked for.
int AnswerInfoOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;  // the rest are paths
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("trimvane %s\n", TRIMVANE_VERSION);
      return 0;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = AnswerInfoOption(argc, argv); status >= 0) return status;
  // Killed in the middle of a run (logout, kill): leave no half-written
  // result, running tool or work folder behind, then die of the same signal.
  tv::EndOnTerminationSignals();

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Trimvane"));
  QApplication::setDesktopFileName(QStringLiteral("trimvane"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/trimvane/trimvane.png")));

  tv::QtDialogs dialogs;
  tv::SettingsStore settings;
  const QString programFolder = QCoreApplication::applicationDirPath();
  tv::Form1 form(dialogs, settings, programFolder);
  form.Form_Load();
  // Files and folders given to the program ("Open with", a file manager's
  // drop on the launcher) join the list; Qt has taken its own options.
  QStringList paths;
  bool optionsEnded = false;
  for (const QString& argument : QCoreApplication::arguments().mid(1)) {
    if (!optionsEnded && argument == QStringLiteral("--")) {
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 && argument.startsWith(QLatin1Char('-'))) {
      std::fprintf(stderr, "trimvane: unknown option %s\nTry 'trimvane --help' for more information.\n",
                   qPrintable(argument));
      return 2;
    } else {
      paths << argument;
    }
  }
  form.show();
  if (!paths.isEmpty()) QTimer::singleShot(0, &form, [&form, paths] { form.AddPaths(paths); });
  // Once the window is up (the event loop has started).
  QTimer::singleShot(0, &form, [&] { tv::LogProgramFiles(programFolder, settings); });
  return app.exec();
}
