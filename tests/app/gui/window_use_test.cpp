// Widget tests of everyday use of the window: files given to the program,
// the keyboard (mnemonics, Enter, Tab), the window on small and scaled
// screens, the window's size and columns kept between sessions, the total
// after Clear List, the result column on long reasons, and Stop while an
// error box is open.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <memory>
#include <set>

#include "app/gui/dialogs.h"
#include "app/gui/form1.h"
#include "app/gui/settings_store.h"
#include "canvas/uc_canvas.h"
#include "filelist/file_list_view.h"
#include "gui_test_support.h"

using tvtest::FakeDialogs;
using tvtest::TestForm;

namespace {

bool SavePicture(const QString& path) { return tvtest::TestPicture().save(path, "JPG", 95); }

// Every visible control the user works with.
QList<QWidget*> Controls(tv::Form1& form) {
  return {form.ListView1,         form.PushButton1,   form.PushButton3,   form.PushButton6,
          form.PushButton7,       form.Option1,       form.Text1,         form.PushButton4,
          form.Option2,           form.Slider1,       form.Slider1Value,  form.CheckNeverLarger,
          form.CheckKeepTimes,    form.CheckThorough, form.CheckKeepTree, form.CheckAllJpegNames,
          form.CheckKeepMetadata, form.ProgressBar1,  form.StopButton,    form.PushButton2,
          form.ucCanvasSrc,       form.ucCanvasTrg};
}

// The visible message box, if one is open.
QMessageBox* OpenBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

}  // namespace

class WindowUseTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<tv::SettingsStore> store_;
  FakeDialogs dialogs_;
  QString in_, out_;

  std::unique_ptr<TestForm> NewForm(tv::Dialogs& dialogs) {
    auto form = std::make_unique<TestForm>(dialogs, *store_, dir_->filePath(QStringLiteral("program")));
    form->SetEndProgramHandler([] {});
    form->Form_Load();
    form->Text1->setText(out_ + QLatin1Char('/'));
    return form;
  }
  std::unique_ptr<TestForm> NewForm() { return NewForm(dialogs_); }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    in_ = dir_->filePath(QStringLiteral("in"));
    out_ = dir_->filePath(QStringLiteral("out"));
    QDir().mkpath(in_ + QStringLiteral("/sub"));
    QDir().mkpath(out_);
    store_ = std::make_unique<tv::SettingsStore>(dir_->filePath(QStringLiteral("settings.ini")));
    dialogs_ = FakeDialogs();
  }
  void cleanup() {
    store_.reset();
    dir_.reset();
  }

  // "Open with": files are added as given, a folder with its tree (found
  // files keep the folder as their scan root), a relative name from the
  // current folder.
  void givenFilesAndFoldersJoinTheList() {
    QVERIFY(SavePicture(in_ + "/a.jpg"));
    QVERIFY(SavePicture(in_ + "/sub/b.jpg"));
    QVERIFY(SavePicture(dir_->filePath(QStringLiteral("single.jpg"))));
    auto form = NewForm();
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    form->AddPaths({QStringLiteral("single.jpg"), in_});
    QDir::setCurrent(previous);
    QCOMPARE(form->ListView1->Items(),
             QStringList({dir_->filePath(QStringLiteral("single.jpg")), in_ + "/a.jpg", in_ + "/sub/b.jpg"}));
    QCOMPARE(form->ListView1->ItemScanRoot(1), QString());
    QCOMPARE(form->ListView1->ItemScanRoot(3), in_);
  }

  // Every button and option has an Alt+letter of its own, and Alt+letter
  // reaches it.
  void everyButtonAndOptionHasItsOwnMnemonic() {
    auto form = NewForm();
    std::set<QKeySequence> seen;
    const QList<QAbstractButton*> buttons = form->findChildren<QAbstractButton*>();
    QVERIFY(buttons.size() >= 15);
    for (QAbstractButton* button : buttons) {
      const QKeySequence key = QKeySequence::mnemonic(button->text());
      QVERIFY2(!key.isEmpty(), qPrintable(button->text()));
      QVERIFY2(seen.insert(key).second, qPrintable("shared mnemonic: " + button->text()));
    }
    QVERIFY(seen.insert(QKeySequence::mnemonic(form->Frame1->title())).second);

    form->show();
    QApplication::setActiveWindow(form.get());
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QVERIFY(!form->CheckThorough->isChecked());
    QTest::keyClick(form.get(), Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(form->CheckThorough->isChecked());  // a mnemonic clicks after a short flash
    QTest::keyClick(form.get(), Qt::Key_Q, Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), form->Slider1);
  }

  // Tab goes through the window from top left to bottom right.
  void tabFollowsTheWindowsOrder() {
    auto form = NewForm();
    form->show();
    QApplication::setActiveWindow(form.get());
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->ListView1->setFocus();
    QList<QWidget*> visited{QApplication::focusWidget()};
    for (int i = 0; i < 20; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      if (QApplication::focusWidget() == form->ListView1) break;
      visited << QApplication::focusWidget();
    }
    // Stop is disabled outside a run, so Tab passes it.
    const QList<QWidget*> expected = {form->ListView1,
                                      form->PushButton1,
                                      form->PushButton3,
                                      form->PushButton6,
                                      form->PushButton7,
                                      form->Option1,
                                      form->Text1,
                                      form->PushButton4,
                                      form->Slider1,
                                      form->CheckNeverLarger,
                                      form->CheckKeepTimes,
                                      form->CheckThorough,
                                      form->CheckKeepTree,
                                      form->CheckAllJpegNames,
                                      form->CheckKeepMetadata,
                                      form->PushButton2};
    QCOMPARE(visited, expected);
  }

  // Enter starts a run from the list; on a focused button it presses that
  // button instead.
  void enterStartsARunUnlessAButtonHasTheFocus() {
    QVERIFY(SavePicture(in_ + "/a.jpg"));
    auto form = NewForm();
    form->ListView1->AddItem(in_ + "/a.jpg");
    form->show();
    QApplication::setActiveWindow(form.get());
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->ListView1->setFocus();
    QTest::keyClick(form->ListView1, Qt::Key_Return);
    QCOMPARE(int(form->reports.size()), 1);
    QCOMPARE(dialogs_.MessageTexts(), QStringList({"Done."}));
    QVERIFY(QFileInfo::exists(out_ + "/a.jpg"));

    form->PushButton6->setFocus();
    QTest::keyClick(form->PushButton6, Qt::Key_Enter);
    QCOMPARE(form->ListView1->Count(), 0);
    QCOMPARE(int(form->reports.size()), 1);
  }

  // On 1366x768 at scale 1 and 2560x1440 at scale 2 (1280x720 in the
  // window's own pixels), less a panel and a title bar, the window fits
  // and shows every control whole.
  void theWindowFitsCommonScreens() {
    const double scale =
        qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
    const QSize screen = scale >= 2.0 ? QSize(2560, 1440) / 2 : QSize(1366, 768);
    const QSize room = screen - QSize(0, 64);
    auto form = NewForm();
    form->ListView1->AddItem(in_ + "/a-rather-long-folder-name/and-a-long-file-name-for-a-photo.jpg");
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QSize least = form->minimumSizeHint();
    QVERIFY2(least.width() <= room.width() && least.height() <= room.height(),
             qPrintable(QStringLiteral("needs %1x%2").arg(least.width()).arg(least.height())));
    for (const QSize size : {room, least.expandedTo(form->minimumSize())}) {
      form->resize(size);
      QCoreApplication::processEvents();
      for (QWidget* control : Controls(*form)) {
        const QString name = control->metaObject()->className() + QStringLiteral(" ") +
                             (qobject_cast<QAbstractButton*>(control) ? qobject_cast<QAbstractButton*>(control)->text()
                                                                      : control->objectName());
        QVERIFY2(control->isVisible(), qPrintable(name));
        const QRect inWindow(control->mapTo(form.get(), QPoint(0, 0)), control->size());
        QVERIFY2(form->rect().contains(inWindow), qPrintable(name));
        // Buttons and options show their whole caption ("..." has a
        // width of its own).
        if (qobject_cast<QAbstractButton*>(control) && control != form->PushButton4)
          QVERIFY2(control->width() >= control->minimumSizeHint().width(), qPrintable(name));
      }
    }
  }

  // The window's size and the result column's width come back next time.
  void sizeAndColumnsAreKept() {
    {
      auto form = NewForm();
      form->show();
      QVERIFY(QTest::qWaitForWindowExposed(form.get()));
      form->resize(1010, 690);
      form->ListView1->header()->resizeSection(tv::kResultColumn, 333);
      QCoreApplication::processEvents();
      form->close();
    }
    auto again = NewForm();
    QCOMPARE(again->size(), QSize(1010, 690));
    QCOMPARE(again->ListView1->ResultColumnWidth(), 333);
  }

  // Clear List also clears the last run's total.
  void clearListClearsTheTotal() {
    QVERIFY(SavePicture(in_ + "/a.jpg"));
    auto form = NewForm();
    form->ListView1->AddItem(in_ + "/a.jpg");
    form->PushButton2_Click();
    QVERIFY(form->LabelTotal->text().startsWith(QStringLiteral("1 file")));
    form->PushButton6_Click();
    QVERIFY(form->LabelTotal->text().isEmpty());
  }

  // A long reason widens the result column (the paths keep half the view),
  // and the column goes back once the results are cleared.
  void aLongResultWidensItsColumn() {
    auto form = NewForm();
    form->resize(1200, 600);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->ListView1->AddItem(QStringLiteral("/p/a.png"));
    const int base = form->ListView1->columnWidth(tv::kResultColumn);
    const QString reason = QStringLiteral("failed: OptiPNG could not reduce the file (stopped after 30 s)");
    form->ListView1->SetResult(1, reason, true);
    const int view = form->ListView1->viewport()->width();
    const int wanted = form->ListView1->fontMetrics().horizontalAdvance(reason);
    QVERIFY2(wanted < view / 2, "the view is wide enough for the reason");
    QVERIFY(form->ListView1->columnWidth(tv::kResultColumn) >= wanted);
    QCOMPARE(form->ListView1->columnWidth(tv::kPathColumn) + form->ListView1->columnWidth(tv::kResultColumn), view);
    form->ListView1->ClearResults();
    QCOMPARE(form->ListView1->columnWidth(tv::kResultColumn), base);
  }

  // With many failing files each error box waits for its OK; Stop pressed
  // while one is open ends the run once it is closed, with no more boxes.
  void stopWhileAnErrorBoxIsOpenEndsTheRun() {
    QStringList broken;
    for (int i = 1; i <= 5; ++i) {
      const QString path = in_ + QStringLiteral("/broken%1.jpg").arg(i);
      QVERIFY(tvtest::WriteBytes(path, "not a picture"));
      broken << path;
    }
    tv::QtDialogs real;
    auto form = NewForm(real);
    form->ListView1->AddItems(broken);
    form->show();
    QApplication::setActiveWindow(form.get());
    QVERIFY(QTest::qWaitForWindowActive(form.get()));

    QStringList boxes;
    bool stopReachable = false;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QMessageBox* box = OpenBox();
      if (!box) return;
      boxes << box->text();
      if (boxes.size() == 1) {
        // The window still takes input while the box is open.
        stopReachable = QApplication::activeModalWidget() == nullptr;
        QTest::mouseClick(form->StopButton, Qt::LeftButton);
      }
      box->button(QMessageBox::Ok)->click();
    });
    answer.start();
    form->PushButton2_Click();
    answer.stop();

    QVERIFY(stopReachable);
    QVERIFY(form->StopRequested());
    QCOMPARE(boxes.size(), 2);  // the first file's error, then "Stopped."
    QCOMPARE(boxes.last(), QStringLiteral("Stopped."));
    QCOMPARE(int(form->reports.size()), 5);
    for (int i = 2; i <= 5; ++i) QCOMPARE(form->ListView1->ResultText(i), QStringLiteral("not done"));
  }
};

int main(int argc, char** argv) {
  // A private home: the desktop folder and the user's settings store are
  // never the real ones.
  QTemporaryDir home;
  if (!tvtest::UsePrivateHome(home)) return 1;
  QApplication app(argc, argv);
  WindowUseTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_use_test.moc"
