// trimvane: the window program.
#include <QApplication>
#include <QIcon>

#include "app/gui/dialogs.h"
#include "app/gui/form1.h"
#include "app/gui/settings_store.h"

int main(int argc, char** argv) {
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
