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
    "Usage: trimvane [--help] [--version] [Qt options]\n"
    "\n"
    "Opens the Trimvane window, which makes JPEG, BMP, GIF and PNG files smaller,\n"
    "many files at a time.\n"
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
  form.show();
  // Once the window is up (the event loop has started).
  QTimer::singleShot(0, &form, [&] { tv::LogProgramFiles(programFolder, settings); });
  return app.exec();
}
