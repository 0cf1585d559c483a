// trimvane: the window program.
#include <QApplication>
#include <QIcon>
#include <csignal>

#include "base/safe_write.h"
#include "app/engine/png_path.h"
#include "app/engine/process_runner.h"
#include "app/gui/dialogs.h"
#include "app/gui/form1.h"
#include "app/gui/settings_store.h"

namespace {

// Killed in the middle of a run (logout, kill): leave no half-written
// result, running tool or work folder behind, then die of the same signal.
extern "C" void OnTerminate(int signal) {
  tv::KillRunningProcessesForSignal();
  tv::RemovePngWorkFoldersForSignal();
  tv::RemovePendingTempFiles();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, OnTerminate);
  std::signal(SIGTERM, OnTerminate);
  std::signal(SIGHUP, OnTerminate);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Trimvane"));
  QApplication::setDesktopFileName(QStringLiteral("trimvane"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/trimvane/trimvane.png")));

  tv::QtDialogs dialogs;
  tv::SettingsStore settings;
  tv::Form1 form(dialogs, settings, QCoreApplication::applicationDirPath());
  form.Form_Load();
  form.show();
  return app.exec();
}
