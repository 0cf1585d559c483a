// trimvane-screenshot: shows the window with a filled list, runs it over
// the given files and saves a picture of the window while the last file is
// being processed (the previews then show the last BMP file, before and
// after). Used by `make screenshot`; it never touches the user's settings.
//
//   trimvane-screenshot OUT.png FILE...
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/gui/dialogs.h"
#include "app/gui/form1.h"
#include "app/gui/settings_store.h"
#include "filelist/file_list_view.h"

namespace {

// Messages go to the terminal instead of modal boxes.
class PrintingDialogs : public tv::QtDialogs {
 public:
  void Message(QWidget*, const QString& caption, const QString& text) override {
    std::fprintf(stderr, "[%s] %s\n", qPrintable(caption), qPrintable(tv::DisplayText(text)));
  }
  void ErrorBox(QWidget*, const QString& text) override {
    std::fprintf(stderr, "[Application Error] %s\n", qPrintable(tv::DisplayText(text)));
  }
};

// Takes the picture at the yield of the last list item.
class ScreenshotForm : public tv::Form1 {
 public:
  using Form1::Form1;
  QString target;
  bool taken = false;

  void YieldToEventLoop() override {
    Form1::YieldToEventLoop();
    if (taken || ProgressValue() < 100.0) return;
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    taken = grab().save(target);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: trimvane-screenshot OUT.png FILE...\n");
    return 2;
  }
  QTemporaryDir temp;
  if (!temp.isValid()) return 1;
  const QString outFolder = temp.filePath(QStringLiteral("Reduced"));
  QDir().mkpath(outFolder);

  PrintingDialogs dialogs;
  tv::SettingsStore settings(temp.filePath(QStringLiteral("settings.ini")));
  settings.SaveSetting(QStringLiteral("Text1"), outFolder + QLatin1Char('/'));
  ScreenshotForm form(dialogs, settings, QCoreApplication::applicationDirPath());
  form.target = QString::fromLocal8Bit(argv[1]);
  form.Form_Load();
  for (int i = 2; i < argc; ++i)
    form.ListView1->AddItem(QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath()));
  form.resize(920, 620);
  form.show();

  int status = 1;
  QTimer::singleShot(300, &form, [&] {
    form.ListView1->SelectIndex(form.ListView1->Count());
    form.PushButton2_Click();
    status = form.taken ? 0 : 1;
    if (!form.taken) std::fprintf(stderr, "trimvane-screenshot: no picture taken\n");
    QCoreApplication::exit(status);
  });
  app.exec();
  return status;
}
