// trimvane-screenshot: shows the window with a filled list, runs it over
// the given files and saves a picture of the window once the run is over:
// every row shows its result, the total line is filled and the previews
// show the last BMP file before and after. Used by `make screenshot`; it
// never touches the user's settings or files.
//
// The files are copied into a private folder laid out like a user's home
// (Pictures/Website), and the paths the window shows are written as a
// neutral home folder (/home/sam/...), so the picture shows what a user
// would see, not the paths of the machine that made it.
//
//   trimvane-screenshot OUT.png FILE...
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItem>
#include <cstdio>

#include "app/gui/dialogs.h"
#include "app/gui/form1.h"
#include "app/gui/settings_store.h"
#include "filelist/file_list_view.h"

namespace {

constexpr const char* kShownHome = "/home/sam";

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

// The shown texts with the private home replaced by the neutral one.
void ShowNeutralPaths(tv::Form1& form, const QString& home) {
  const QString shown = QString::fromLatin1(kShownHome);
  auto neutral = [&](QString text) { return text.startsWith(home) ? shown + text.mid(home.size()) : text; };
  for (int i = 0; i < form.ListView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = form.ListView1->topLevelItem(i);
    item->setText(0, neutral(item->text(0)));
    item->setToolTip(0, item->text(0));
  }
  const QSignalBlocker quiet(form.Text1);  // not stored
  form.Text1->setText(neutral(form.Text1->text()));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: trimvane-screenshot OUT.png FILE...\n");
    return 2;
  }
  QTemporaryDir temp;
  if (!temp.isValid()) return 1;
  const QString home = temp.filePath(QStringLiteral("home"));
  const QString pictures = home + QStringLiteral("/Pictures/Website");
  const QString outFolder = pictures + QStringLiteral("/Reduced");
  QDir().mkpath(outFolder);

  PrintingDialogs dialogs;
  tv::SettingsStore settings(temp.filePath(QStringLiteral("settings.ini")));
  settings.SaveSetting(QStringLiteral("Text1"), outFolder + QLatin1Char('/'));
  tv::Form1 form(dialogs, settings, QCoreApplication::applicationDirPath());
  const QString target = QString::fromLocal8Bit(argv[1]);
  form.Form_Load();
  for (int i = 2; i < argc; ++i) {
    const QFileInfo source(QString::fromLocal8Bit(argv[i]));
    const QString copy = pictures + QLatin1Char('/') + source.fileName();
    if (!QFile::copy(source.absoluteFilePath(), copy)) {
      std::fprintf(stderr, "trimvane-screenshot: cannot copy %s\n", argv[i]);
      return 1;
    }
    form.ListView1->AddItem(copy);
  }
  form.resize(960, 640);
  form.show();

  int status = 1;
  QTimer::singleShot(300, &form, [&] {
    form.PushButton2_Click();
    form.ListView1->SelectIndex(form.ListView1->Count());
    ShowNeutralPaths(form, home);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    status = form.grab().save(target) ? 0 : 1;
    if (status != 0) std::fprintf(stderr, "trimvane-screenshot: cannot write %s\n", qPrintable(target));
    QCoreApplication::exit(status);
  });
  app.exec();
  return status;
}
