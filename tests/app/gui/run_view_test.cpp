// Widget tests of what the window shows of a run and how a run is stopped:
// the result beside each path, the total line, failures in their rows,
// Stop and Esc, the two result options, closing while OptiPNG works, the
// busy pointer over the list, the previews after a resize, the width of
// message boxes, and the texts of the result column and the total.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidgetItem>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <memory>

#include "app/engine/engine.h"
#include "app/gui/form1.h"
#include "app/gui/options_group.h"
#include "app/gui/result_text.h"
#include "app/gui/setting_values.h"
#include "app/gui/settings_store.h"
#include "canvas/uc_canvas.h"
#include "filelist/file_list_view.h"
#include "filelist/list_mover.h"
#include "gifopt/thorough/thorough_gif.h"
#include "gui_test_support.h"

using tvtest::FakeDialogs;
using tvtest::TestForm;

namespace {

// Prepends a /bin/sh line to the body and then sets owner read, write and execute, so the engine
// can start the file as a program. It returns false if either the write or the permission change
// fails.
bool WriteScript(const QString& path, const QByteArray& body) {
  if (!tvtest::WriteBytes(path, "#!/bin/sh\n" + body)) return false;
  return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Reads the pid that a tool script writes with "echo $$" or "echo $!". Trimming drops the newline.
// A missing, empty or half-written file fails to parse and gives -1, so the yield hooks can keep
// waiting on any value of zero or less. For example, "4321\n" gives 4321 and an empty file gives
// -1.
qint64 ReadPid(const QString& path) {
  bool ok = false;
  const qint64 pid = tvtest::ReadBytes(path).trimmed().toLongLong(&ok);
  return ok ? pid : -1;
}

// A process that is gone or only a zombie.
bool Ended(qint64 pid) {
  // ReadBytes returns an empty array when the /proc entry cannot be opened, so a process that is
  // fully gone counts as ended.
  const QByteArray stat = tvtest::ReadBytes(QStringLiteral("/proc/%1/stat").arg(pid));
  if (stat.isEmpty()) return true;
  // The state letter comes one space after the closing parenthesis of the command name. The last
  // ')' is used because a name may itself contain one, and the bounds check keeps at() inside the
  // data. For example, in "123 (sleep) Z ...", close is 10 and index 12 holds 'Z'.
  const int close = static_cast<int>(stat.lastIndexOf(')'));
  return close > 0 && close + 2 < stat.size() && stat.at(close + 2) == 'Z';
}

// A picture of smooth colours, saved by Qt (an independent encoder).
bool SavePicture(const QString& path, const char* format, int quality = -1, QSize size = QSize(96, 64)) {
  // Draws TestPicture's gradient at the given size and saves it through Qt's writer for the named
  // format. A quality of -1 leaves Qt's default, and false means Qt could not write the file.
  return tvtest::TestPicture(size.width(), size.height()).save(path, format, quality);
}

// st starts zeroed, so if stat fails the caller sees a zero time rather than garbage. st_mtim
// carries nanoseconds as well as seconds.
struct timespec MTime(const QString& path) {
  struct stat st {};
  ::stat(path.toLocal8Bit().constData(), &st);
  return st.st_mtim;
}

// A fixed past time with a nonzero nanosecond part. HasOldTime can only match when the whole
// timestamp, nanoseconds included, was carried over, never by chance from a fresh write.
constexpr struct timespec kOldTime = {981173045, 123456789};  // 2001-02-03

bool SetOldTime(const QString& path) {
  // The first element sets the access time and the second the modification time. Both get the same
  // old value, and flag 0 follows symlinks.
  const struct timespec times[2] = {kOldTime, kOldTime};
  return ::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0) == 0;
}

bool HasOldTime(const QString& path) {
  const struct timespec t = MTime(path);
  // Both fields must match. Keeping the seconds but rounding the nanoseconds counts as not kept.
  return t.tv_sec == kOldTime.tv_sec && t.tv_nsec == kOldTime.tv_nsec;
}

}  // namespace

// Qt Test runs init before and cleanup after every private slot, so each test function gets its
// own folders, settings file and fake dialogs. Slots ending in _data feed rows to the slot of the
// same name.
class RunViewTest : public QObject {
  Q_OBJECT

 private:
  // The per-test temporary folder. It holds the program folder, settings.ini, in, out and any
  // scripts, and it goes away in cleanup.
  std::unique_ptr<QTemporaryDir> dir_;
  // The settings store over settings.ini inside dir_. It is reset before dir_ in cleanup and
  // rebuilt whenever a test rewrites the file by hand.
  std::unique_ptr<tv::SettingsStore> store_;
  // One FakeDialogs is shared by every form a test makes, so boxes from two forms in one test land
  // in the same lists. That is why the settings test clears errorBoxes between forms.
  FakeDialogs dialogs_;
  // The input and output folders of the current test. NewForm puts out_ with a trailing slash in
  // the output field.
  QString in_, out_;

  // Passed to every form as its program folder. init creates it empty.
  QString ProgramFolder() const { return dir_->filePath(QStringLiteral("program")); }
  QString SettingsPath() const { return dir_->filePath(QStringLiteral("settings.ini")); }
  // Reads settings.ini through a separate QSettings under the Trimvane group. The test therefore
  // checks what actually reached the file, not what the form holds, and a missing key gives an
  // empty string.
  QString Stored(const QString& key) const {
    QSettings raw(SettingsPath(), QSettings::IniFormat);
    return raw.value(QStringLiteral("Trimvane/") + key).toString();
  }

  // Builds a TestForm on the shared dialogs and store. The end-program handler becomes a no-op, so
  // what happens at program end is left to the test. Form_Load runs before the output field is
  // set, so the test's out_ folder replaces whatever the load put there.
  std::unique_ptr<TestForm> NewForm(tv::EngineOptions options = {}) {
    auto form = std::make_unique<TestForm>(dialogs_, *store_, ProgramFolder(), options);
    form->SetEndProgramHandler([] {});
    form->Form_Load();
    form->Text1->setText(out_ + QLatin1Char('/'));
    return form;
  }
  // An "OptiPNG" made of a shell script.
  tv::EngineOptions ScriptTool(const QByteArray& body) {
    // Every call writes the same path, so a second call in one test replaces the first script.
    // qFatal aborts the whole run, because no test using the tool can go on without it. Only
    // png.optipng is set, and every other engine option keeps its default.
    const QString tool = dir_->filePath(QStringLiteral("optipng-script"));
    if (!WriteScript(tool, body)) qFatal("cannot write the tool script");
    tv::EngineOptions options;
    options.png.optipng = tool.toStdString();
    return options;
  }
  // Row indices here start at 1. Result(form, 4) is the fourth entry, whose item is
  // topLevelItem(3).
  QString Result(TestForm& form, int index) const { return form.ListView1->ResultText(index); }

 private slots:
  // Each test starts with new folders and a new store. The fake dialogs are replaced whole, which
  // drops recorded boxes, queued answers and onMessage. The C locale makes texts such as "12.3 kB"
  // and "34.3%" use a dot whatever the machine's locale is.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QDir().mkpath(ProgramFolder());
    in_ = dir_->filePath(QStringLiteral("in"));
    out_ = dir_->filePath(QStringLiteral("out"));
    QDir().mkpath(in_);
    QDir().mkpath(out_);
    store_ = std::make_unique<tv::SettingsStore>(SettingsPath());
    dialogs_ = FakeDialogs();
    QLocale::setDefault(QLocale::c());
  }
  // The store goes first because its file lives inside the folder that is removed next.
  void cleanup() {
    store_.reset();
    dir_.reset();
  }

  // ---- the result column and the total -------------------------------------

  void everyFileShowsItsResultAndTheTotalFollows() {
    // Quality 95 at the source and 50 on the slider, so this photo comes out smaller and its row
    // reads "reduced".
    QVERIFY(SavePicture(in_ + "/photo.jpg", "JPG", 95));
    QVERIFY(tvtest::WriteBytes(in_ + "/tiny.gif", tvtest::TinyGif()));  // grows when optimised
    // A .jpeg name is skipped unless AllJpegNames is on, which is off in a fresh settings file.
    QVERIFY(SavePicture(in_ + "/skipped.jpeg", "JPG"));
    // missing.jpg is never created, so the fourth row must fail. Rows 1 to 4 are photo, tiny,
    // skipped and missing, in that order.
    const QStringList items{in_ + "/photo.jpg", in_ + "/tiny.gif", in_ + "/skipped.jpeg", in_ + "/missing.jpg"};
    auto form = NewForm();
    form->Slider1->setValue(50);
    form->ListView1->AddItems(items);
    // A stale text in row 1 must be replaced by the run's own result.
    form->ListView1->SetResult(1, QStringLiteral("left from an earlier run"));
    // A real mouse click goes through the button's clicked signal. Later runs call
    // PushButton2_Click directly.
    QTest::mouseClick(form->PushButton2, Qt::LeftButton);

    // There is one report per entry, the skipped and failed ones included, in list order.
    QCOMPARE(int(form->reports.size()), 4);
    // reports[0] is photo.jpg. Its row gives the sizes before and after through SizeText, joined
    // by an arrow.
    QVERIFY2(Result(*form, 1).startsWith(QStringLiteral("reduced ") + tv::SizeText(form->reports[0].bytesBefore) +
                                         QStringLiteral(" \u2192 ") + tv::SizeText(form->reports[0].bytesAfter)),
             qPrintable(Result(*form, 1)));
    QVERIFY2(Result(*form, 1).endsWith(QStringLiteral("% saved)")), qPrintable(Result(*form, 1)));
    QVERIFY2(Result(*form, 2).startsWith(QStringLiteral("larger ")), qPrintable(Result(*form, 2)));
    const QString jpegSkipped = QStringLiteral(
        "skipped: not a jpg, bmp, gif or png file (.jpeg files are reduced with \"Also reduce .jpeg, .jpe and .jfif "
        "files\")");
    // The skip reason names the option that would take the file.
    QCOMPARE(Result(*form, 3), jpegSkipped);
    QVERIFY2(Result(*form, 4).startsWith(QStringLiteral("failed: ")), qPrintable(Result(*form, 4)));
    // The JPEG error box stays as it was.
    QCOMPARE(int(dialogs_.errorBoxes.size()), 1);
    // Only the end-of-run "Done." box is shown. The failures appear in their rows, apart from the
    // one error box counted above.
    QCOMPARE(dialogs_.MessageTexts(), QStringList({"Done."}));

    // Tooltips: the full path, and the whole result; failures stand out.
    QTreeWidgetItem* failed = form->ListView1->topLevelItem(3);
    // Column 0's tooltip is the full path and column 1's is the whole result. The failed row's
    // text colour must differ from that of the reduced row.
    QCOMPARE(failed->toolTip(0), items[3]);
    QCOMPARE(failed->toolTip(1), Result(*form, 4));
    QVERIFY(failed->foreground(1).color() != form->ListView1->topLevelItem(0)->foreground(1).color());

    // The total: four files, the bytes of what was written, the counts.
    const tv::RunTotals totals = tv::RunTotals::Of(form->reports);
    // Only the two written files add bytes. The skipped and failed files add nothing to the byte
    // sum.
    QCOMPARE(totals.bytesBefore, form->reports[0].bytesBefore + form->reports[1].bytesBefore);
    // "4 files" counts every entry. The counts after the dash are failed (missing), skipped
    // (.jpeg), kept (none) and larger (the GIF).
    QCOMPARE(form->LabelTotal->text(),
             QStringLiteral("4 files: ") + tv::SizeText(totals.bytesBefore) + QStringLiteral(" \u2192 ") +
                 tv::SizeText(totals.bytesAfter) + QStringLiteral(" (") +
                 QString::number(tv::PercentSaved(totals.bytesBefore, totals.bytesAfter), 'f', 1) +
                 QStringLiteral("% saved) \u2014 1 failed, 1 skipped, 0 kept, 1 larger"));

    // A new run starts from clean rows.
    form->ListView1->clear();
    // Only the skipped file is left, so nothing is written in this run.
    form->ListView1->AddItem(in_ + "/skipped.jpeg");
    form->PushButton2_Click();
    QCOMPARE(Result(*form, 1), jpegSkipped);
    // The total here has no byte part and no larger count, with one file given in the singular.
    QCOMPARE(form->LabelTotal->text(), QStringLiteral("1 file \u2014 0 failed, 1 skipped, 0 kept"));
  }

  // A folder's tree with one name twice: the later result fails rather
  // than replace the earlier; with the sub-folders kept, each goes to its
  // own folder.
  void resultsOfOneNameNeverReplaceEachOther() {
    // Two files with the same name, one in in_ and one in in_/sub. Both are added with in_ as
    // their base folder.
    QVERIFY(QDir().mkpath(in_ + "/sub"));
    QVERIFY(SavePicture(in_ + "/b.jpg", "JPG", 95));
    QVERIFY(SavePicture(in_ + "/sub/b.jpg", "JPG", 95));
    auto form = NewForm();
    form->ListView1->AddItem(in_ + "/b.jpg", in_);
    form->ListView1->AddItem(in_ + "/sub/b.jpg", in_);
    form->PushButton2_Click();
    // Without the kept tree both map to out_/b.jpg. The first one wins and the second fails,
    // naming the earlier source, and no sub folder is made.
    QVERIFY2(Result(*form, 1).startsWith(QStringLiteral("reduced ")), qPrintable(Result(*form, 1)));
    QCOMPARE(Result(*form, 2), QStringLiteral("failed: ") + out_ + QStringLiteral("/b.jpg was already written by this "
                                                                                  "run from ") +
                                   in_ + QStringLiteral("/b.jpg"));
    QVERIFY(!QFileInfo::exists(out_ + "/sub"));

    // With the tree kept, the second file goes to out_/sub/b.jpg and is reduced.
    form->CheckKeepTree->setChecked(true);
    form->PushButton2_Click();
    QVERIFY2(Result(*form, 2).startsWith(QStringLiteral("reduced ")), qPrintable(Result(*form, 2)));
    QVERIFY(QFileInfo(out_ + "/sub/b.jpg").isFile());
  }

  // Drags the first entry below the second through the list mover's click, press, move and
  // release. The results and their tooltips must move with their paths.
  void theResultTravelsWithItsPathWhenAnEntryIsMoved() {
    auto form = NewForm();
    form->ListView1->AddItems({"/a.jpg", "/b.jpg"});
    // Row 1 (/a.jpg) gets a failure text before the move.
    form->ListView1->SetResult(1, QStringLiteral("failed: x"), true);
    form->ListView1->SelectIndex(1);
    form->ListView1Mover->ItemClick();
    form->ListView1Mover->MouseDownAt();
    const QRect second = form->ListView1->visualItemRect(form->ListView1->topLevelItem(1));
    form->ListView1Mover->MouseMoveAt(second.center(), 330);
    form->ListView1Mover->MouseUpAt();
    QCOMPARE(form->ListView1->Items(), QStringList({"/b.jpg", "/a.jpg"}));
    // After the swap, /b.jpg is first with no result and /a.jpg carries "failed: x".
    QCOMPARE(Result(*form, 1), QString());
    QCOMPARE(Result(*form, 2), QStringLiteral("failed: x"));
    QCOMPARE(form->ListView1->topLevelItem(1)->toolTip(1), QStringLiteral("failed: x"));
  }

  // The result column keeps its width and the path column takes the rest of the viewport, both at
  // first show and after a wider resize.
  void thePathColumnFollowsTheWindowsWidth() {
    auto form = NewForm();
    form->ListView1->AddItem(QStringLiteral("/a/very/long/folder/name/that/goes/on/and/on/picture.jpg"));
    form->resize(900, 600);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto* list = form->ListView1;
    // The result column's width is captured once and must not change when the window grows.
    const int resultWidth = list->columnWidth(1);
    QCOMPARE(list->columnWidth(0) + resultWidth, list->viewport()->width());
    form->resize(1300, 600);
    // QTRY is used because the new layout only arrives through the events that follow the resize.
    QTRY_COMPARE(list->columnWidth(0) + resultWidth, list->viewport()->width());
    QCOMPARE(list->columnWidth(1), resultWidth);
  }

  // ---- failures are never silent -------------------------------------------

  void writeFailuresShowInTheirRowsWithoutABox() {
    // Output names taken by folders: neither the GIF nor the PNG result can
    // be written (as root too). The tool refuses every PNG file, which is
    // then copied through where it can be.
    QVERIFY(tvtest::WriteBytes(in_ + "/anim.gif", tvtest::TinyGif()));
    // Folders named like the output files of the GIF and the first PNG make both writes fail. The
    // script tool writes an error line to stderr and exits with 1 for every PNG.
    QVERIFY(SavePicture(in_ + "/shot.png", "PNG"));
    QVERIFY(SavePicture(in_ + "/refused.png", "PNG"));
    QDir().mkpath(out_ + "/anim.gif");
    QDir().mkpath(out_ + "/shot.png");
    auto form = NewForm(ScriptTool("echo 'Error: not this one' >&2\nexit 1\n"));
    form->ListView1->AddItems({in_ + "/anim.gif", in_ + "/shot.png", in_ + "/refused.png"});
    form->PushButton2_Click();

    // No error box is shown. All three failures show only in their rows, and the run still ends
    // with "Done.".
    QVERIFY(dialogs_.errorBoxes.empty());
    QCOMPARE(dialogs_.MessageTexts(), QStringList({"Done."}));
    for (int i = 1; i <= 3; ++i) QVERIFY2(Result(*form, i).startsWith(QStringLiteral("failed: ")), qPrintable(Result(*form, i)));
    // The GIF row names the format that failed. For refused.png, the tool's stderr text reaches
    // the row and the source is copied through unchanged.
    QVERIFY2(Result(*form, 1).contains(QStringLiteral("GIF")), qPrintable(Result(*form, 1)));
    QVERIFY2(Result(*form, 3).contains(QStringLiteral("not this one")), qPrintable(Result(*form, 3)));
    QVERIFY2(Result(*form, 3).contains(QStringLiteral("copied unchanged")), qPrintable(Result(*form, 3)));
    // The output of the refused PNG is byte for byte the source.
    QCOMPARE(tvtest::ReadBytes(out_ + "/refused.png"), tvtest::ReadBytes(in_ + "/refused.png"));
    QVERIFY2(form->LabelTotal->text().contains(QStringLiteral("3 failed")), qPrintable(form->LabelTotal->text()));
  }

  // ---- Stop -----------------------------------------------------------------

  void stopEndsTheRunAfterTheFileInHand_data() {
    // The same test runs once with the Stop button and once with Esc.
    QTest::addColumn<bool>("escape");
    QTest::newRow("Stop button") << false;
    QTest::newRow("Esc") << true;
  }
  void stopEndsTheRunAfterTheFileInHand() {
    QFETCH(bool, escape);
    QStringList items;
    // Four JPEG files at quality 95, so each one that is processed comes out reduced.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
      QVERIFY(SavePicture(in_ + "/" + name, "JPG", 95));
      items << in_ + "/" + name;
    }
    auto form = NewForm();
    form->ListView1->AddItems(items);
    form->show();
    // The form must be the active window, or the Esc key click would not reach it.
    QApplication::setActiveWindow(form.get());
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // Stop is disabled outside a run.
    QVERIFY(!form->StopButton->isEnabled());
    bool stopped = false;
    // The yield hook acts once, at the first yield after one report exists, which is while b.jpg
    // is in hand. The stopped flag keeps it from pressing again at later yields.
    form->onYield = [&] {
      if (stopped || form->reports.size() != 1) return;
      stopped = true;
      QVERIFY(form->StopButton->isEnabled());
      if (escape) QTest::keyClick(form.get(), Qt::Key_Escape);
      else QTest::mouseClick(form->StopButton, Qt::LeftButton);
      // The stop request is recorded at once and the button disables itself, so it cannot be
      // pressed twice.
      QVERIFY(form->StopRequested());
      QVERIFY(!form->StopButton->isEnabled());
    };
    QTest::mouseClick(form->PushButton2, Qt::LeftButton);
    QVERIFY(stopped);
    // b.jpg was in hand and finished; c and d were not touched.
    QCOMPARE(int(form->reports.size()), 4);
    QVERIFY(Result(*form, 1).startsWith(QStringLiteral("reduced")));
    QVERIFY(Result(*form, 2).startsWith(QStringLiteral("reduced")));
    QCOMPARE(Result(*form, 3), QStringLiteral("not done"));
    QCOMPARE(Result(*form, 4), QStringLiteral("not done"));
    // Only a.jpg and b.jpg reached the output folder.
    QCOMPARE(QDir(out_).entryList(QDir::Files), QStringList({"a.jpg", "b.jpg"}));
    // The total counts the two files done and names the two left.
    QVERIFY2(form->LabelTotal->text().startsWith(QStringLiteral("2 files: ")), qPrintable(form->LabelTotal->text()));
    QVERIFY2(form->LabelTotal->text().endsWith(QStringLiteral(", 2 not done")), qPrintable(form->LabelTotal->text()));
    // A stopped run ends with "Stopped." instead of "Done.".
    QCOMPARE(dialogs_.MessageTexts(), QStringList({"Stopped."}));
    QVERIFY(!form->StopButton->isEnabled());
    // The pointer is back to the default after a stopped run.
    QCOMPARE(form->GetPointer(), tv::Pointer::Default);

    // Esc outside a run does nothing; the next run goes through.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    // With the hook gone, nothing stops this run, so all four files are processed again.
    form->onYield = nullptr;
    form->PushButton2_Click();
    for (int i = 1; i <= 4; ++i) QVERIFY(Result(*form, i).startsWith(QStringLiteral("reduced")));
  }

  void stopWhileOptiPngWorksEndsTheToolAndWritesNothing() {
    // The script writes its pid and then execs sleep, so the pid file names the sleeping process
    // itself. The same file is listed twice.
    QVERIFY(SavePicture(in_ + "/big.png", "PNG"));
    const QString pidFile = dir_->filePath(QStringLiteral("tool.pid"));
    auto form = NewForm(ScriptTool("echo $$ > '" + pidFile.toLocal8Bit() + "'\nexec sleep 60\n"));
    form->ListView1->AddItems({in_ + "/big.png", in_ + "/big.png"});
    qint64 tool = -1;
    form->onYield = [&] {
      // This waits at each yield until the pid file can be read, then presses Stop exactly once.
      // The tool > 0 test keeps it from pressing again.
      if (tool > 0 || (tool = ReadPid(pidFile)) <= 0) return;
      form->StopButton_Click();
    };
    QElapsedTimer timer;
    timer.start();
    form->PushButton2_Click();
    // The tool must have started and been ended by the run, not left to sleep.
    QVERIFY(tool > 0);
    QVERIFY(Ended(tool));
    // The bound is half the script's sleep. Passing shows the run did not wait for the tool to end
    // on its own.
    QVERIFY2(timer.elapsed() < 30000, "the run waited for the tool");
    QCOMPARE(Result(*form, 1), QStringLiteral("not done"));
    QCOMPARE(Result(*form, 2), QStringLiteral("not done"));
    // Nothing is left in the output folder, hidden files included, so no partial result stays
    // behind.
    QVERIFY(QDir(out_).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  }

  void noToolStartsAfterStopUntilTheNextRun() {
    // Stop at the yield of the file in hand, before its tools: the run goes
    // on with the file, but neither the converter nor OptiPNG starts.
    QVERIFY(SavePicture(in_ + "/a.png", "PNG"));
    // Both tool scripts append their names to one log, so the log shows which tools started and in
    // what order.
    const QByteArray log = dir_->filePath(QStringLiteral("tools.log")).toLocal8Bit();
    tv::EngineOptions options = ScriptTool("echo optipng >> '" + log + "'\n");
    const QString converter = dir_->filePath(QStringLiteral("converter-script"));
    QVERIFY(WriteScript(converter, "echo converter >> '" + log + "'\n"));
    options.png.converter = converter.toStdString();
    auto form = NewForm(options);
    form->ListView1->AddItems({in_ + "/a.png", in_ + "/a.png"});
    bool stopped = false;
    // Stop is pressed at the very first yield, before any tool has run for the file in hand.
    form->onYield = [&] {
      if (stopped) return;
      stopped = true;
      form->StopButton_Click();
    };
    form->PushButton2_Click();
    QVERIFY(stopped);
    // An empty log shows that neither tool started after Stop.
    QCOMPARE(tvtest::ReadBytes(QString::fromLocal8Bit(log)), QByteArray());
    QCOMPARE(Result(*form, 1), QStringLiteral("not done"));
    QCOMPARE(Result(*form, 2), QStringLiteral("not done"));

    // The next run starts the tools again, once: the second name of the
    // same file is passed over.
    form->onYield = nullptr;
    form->PushButton2_Click();
    // Each tool runs exactly once, converter first. The second entry is the same file and is
    // skipped with a reason naming the first.
    QCOMPARE(tvtest::ReadBytes(QString::fromLocal8Bit(log)), QByteArray("converter\noptipng\n"));
    QCOMPARE(Result(*form, 2), QStringLiteral("skipped: the same file as ") + in_ + QStringLiteral("/a.png"));
  }

  // ---- the two result options ----------------------------------------------

  void theOptionsAreStoredAndRestored_data() {
    // Each row is a settings file body, the three check states expected after loading it, and the
    // three-character numbers that the load's error boxes must report, joined by spaces. An empty
    // string means no box.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("neverLarger");
    QTest::addColumn<bool>("keepTimes");
    QTest::addColumn<bool>("thorough");
    QTest::addColumn<QString>("errorLines");
    QTest::newRow("absent") << QByteArray("[Trimvane]\n") << false << false << false << "";
    QTest::newRow("all on") << QByteArray("[Trimvane]\nNeverLarger=True\nKeepTimes=true\nThorough=True\n") << true
                            << true << true << "";
    // Numeric values are accepted: 0 reads as off and -1 as on.
    QTest::newRow("numeric") << QByteArray("[Trimvane]\nNeverLarger=0\nKeepTimes=-1\nThorough=0\n") << false << true
                             << false << "";
    QTest::newRow("garbage") << QByteArray("[Trimvane]\nNeverLarger=maybe\nKeepTimes=perhaps\nThorough=yes please\n")
                             << false << false << false << "150 152 154";
  }
  void theOptionsAreStoredAndRestored() {
    QFETCH(QByteArray, file);
    QFETCH(bool, neverLarger);
    QFETCH(bool, keepTimes);
    QFETCH(bool, thorough);
    QFETCH(QString, errorLines);
    // The store is dropped before settings.ini is rewritten and rebuilt afterwards, so the new
    // form loads exactly the row's file.
    store_.reset();
    QVERIFY(tvtest::WriteBytes(SettingsPath(), file));
    store_ = std::make_unique<tv::SettingsStore>(SettingsPath());
    auto form = NewForm();
    QCOMPARE(form->CheckNeverLarger->isChecked(), neverLarger);
    QCOMPARE(form->CheckKeepTimes->isChecked(), keepTimes);
    QCOMPARE(form->CheckThorough->isChecked(), thorough);
    QStringList lines;
    for (const QString& box : dialogs_.errorBoxes) {
      // Every box must come from Form_Load. The three characters after "at line " are collected in
      // the order the boxes were shown.
      QVERIFY(box.contains(QStringLiteral("Form1.Form_Load at line ")));
      lines << box.mid(box.indexOf(QStringLiteral("at line ")) + 8, 3);
    }
    QCOMPARE(lines.join(QLatin1Char(' ')), errorLines);

    // A click is stored at once and read by the next start.
    form->CheckNeverLarger->setChecked(!neverLarger);
    QCOMPARE(Stored(QStringLiteral("NeverLarger")), tv::BoolText(!neverLarger));
    form->CheckKeepTimes->setChecked(true);
    QCOMPARE(Stored(QStringLiteral("KeepTimes")), QStringLiteral("True"));
    form->CheckThorough->setChecked(!thorough);
    QCOMPARE(Stored(QStringLiteral("Thorough")), tv::BoolText(!thorough));
    QVERIFY(!form->CheckKeepTree->isChecked());
    QVERIFY(!form->CheckAllJpegNames->isChecked());
    form->CheckKeepTree->setChecked(true);
    QCOMPARE(Stored(QStringLiteral("KeepTree")), QStringLiteral("True"));
    form->CheckAllJpegNames->setChecked(true);
    QCOMPARE(Stored(QStringLiteral("AllJpegNames")), QStringLiteral("True"));
    // Choices reflects the two check boxes that were just ticked.
    QVERIFY(form->Choices().keepTree && form->Choices().allJpegNames);
    // The old boxes are cleared so that the second load is checked alone. Every stored value is
    // now valid, so it must raise none.
    dialogs_.errorBoxes.clear();
    auto again = NewForm();
    QCOMPARE(again->CheckNeverLarger->isChecked(), !neverLarger);
    QVERIFY(again->CheckKeepTimes->isChecked());
    QCOMPARE(again->CheckThorough->isChecked(), !thorough);
    QVERIFY(again->CheckKeepTree->isChecked());
    QVERIFY(again->CheckAllJpegNames->isChecked());
    QVERIFY(dialogs_.errorBoxes.empty());
  }

  // The thorough check box reaches the GIF path: a GIF written by the
  // thorough mode cannot be planned smaller, so in place it is kept as it
  // was; without the check box the standard path rewrites it.
  void thoroughFromTheWindow() {
    // TV_SAMPLES_DIR is a build macro that points at the sample files.
    const QString samples = QStringLiteral(TV_SAMPLES_DIR);
    const QByteArray source = tvtest::ReadBytes(samples + "/spinner-animated.gif");
    QVERIFY(!source.isEmpty());
    // The thorough planner is run directly on the sample. Its output is the input of the run, so
    // the window's thorough run cannot plan it any smaller.
    const tv::ThoroughResult planned = tv::ChooseThoroughResult(
        std::span(reinterpret_cast<const std::uint8_t*>(source.constData()), static_cast<std::size_t>(source.size())),
        nullptr);
    QCOMPARE(planned.choice, tv::ThoroughChoice::Thorough);
    const QByteArray thorough(reinterpret_cast<const char*>(planned.bytes.data()),
                              static_cast<qsizetype>(planned.bytes.size()));
    QVERIFY(tvtest::WriteBytes(in_ + "/spinner.gif", thorough));
    auto form = NewForm();
    // Option2 makes the run write over the source in place.
    form->Option2->setChecked(true);  // in place
    form->ListView1->AddItems({in_ + "/spinner.gif"});
    // A real click at the left edge and mid height of the check box, so the box goes through its
    // mouse handling.
    QTest::mouseClick(form->CheckThorough, Qt::LeftButton, {}, QPoint(8, form->CheckThorough->height() / 2));
    QVERIFY(form->CheckThorough->isChecked());
    form->PushButton2_Click();
    // The in-place file is kept byte for byte, and its row reads "kept".
    QVERIFY2(Result(*form, 1).startsWith(QStringLiteral("kept ")), qPrintable(Result(*form, 1)));
    QCOMPARE(tvtest::ReadBytes(in_ + "/spinner.gif"), thorough);

    // Without thorough, the standard GIF path rewrites the same file, so the row is no longer
    // "kept" and the bytes change.
    form->CheckThorough->setChecked(false);
    form->PushButton2_Click();
    QVERIFY2(!Result(*form, 1).startsWith(QStringLiteral("kept ")), qPrintable(Result(*form, 1)));
    QVERIFY(tvtest::ReadBytes(in_ + "/spinner.gif") != thorough);
  }

  void neverLargerAndKeepTimesFromTheWindow() {
    // At quality 100 a photo saved at 5 grows; a 24-bit BMP file shrinks.
    QVERIFY(SavePicture(in_ + "/grows.jpg", "JPG", 5));
    QVERIFY(SavePicture(in_ + "/shrinks.bmp", "BMP"));
    // Both sources get the old time, so the check after the run can tell which times survived.
    for (const char* name : {"grows.jpg", "shrinks.bmp"}) QVERIFY(SetOldTime(in_ + "/" + name));
    const QByteArray grows = tvtest::ReadBytes(in_ + "/grows.jpg");
    auto form = NewForm();
    form->Slider1->setValue(100);
    form->Option2->setChecked(true);  // in place
    form->ListView1->AddItems({in_ + "/grows.jpg", in_ + "/shrinks.bmp"});
    // Real clicks turn on NeverLarger and KeepTimes.
    QTest::mouseClick(form->CheckNeverLarger, Qt::LeftButton, {}, QPoint(8, form->CheckNeverLarger->height() / 2));
    QTest::mouseClick(form->CheckKeepTimes, Qt::LeftButton, {}, QPoint(8, form->CheckKeepTimes->height() / 2));
    QVERIFY(form->CheckNeverLarger->isChecked() && form->CheckKeepTimes->isChecked());
    form->PushButton2_Click();

    // With NeverLarger the grown photo is kept, its bytes unchanged. The BMP is reduced.
    QVERIFY2(Result(*form, 1).startsWith(QStringLiteral("kept ")), qPrintable(Result(*form, 1)));
    QVERIFY2(Result(*form, 2).startsWith(QStringLiteral("reduced ")), qPrintable(Result(*form, 2)));
    QCOMPARE(tvtest::ReadBytes(in_ + "/grows.jpg"), grows);
    // KeepTimes holds the old time both on the kept file and on the rewritten one.
    QVERIFY(HasOldTime(in_ + "/grows.jpg"));
    QVERIFY(HasOldTime(in_ + "/shrinks.bmp"));
    // The total's counts end with one kept file.
    QVERIFY2(form->LabelTotal->text().endsWith(QStringLiteral("0 failed, 0 skipped, 1 kept")),
             qPrintable(form->LabelTotal->text()));

    // Off again: the same photo is written larger, with the time of now.
    form->CheckNeverLarger->setChecked(false);
    form->CheckKeepTimes->setChecked(false);
    form->PushButton2_Click();
    QVERIFY2(Result(*form, 1).startsWith(QStringLiteral("larger ")), qPrintable(Result(*form, 1)));
    QVERIFY(tvtest::ReadBytes(in_ + "/grows.jpg") != grows);
    QVERIFY(!HasOldTime(in_ + "/grows.jpg"));
  }

  // ---- window faults ----------------------------------------------------------

  void closingWhileOptiPngWorksEndsItAndRemovesTheWorkFolder() {
    // The tool starts a child of its own, as a shell script would.
    const QString temp = dir_->filePath(QStringLiteral("tmp"));
    // TMPDIR points at a private folder so the run's work folder can be seen and checked for
    // leftovers. The old value is restored after the run.
    QDir().mkpath(temp);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.toLocal8Bit());
    const QString toolPid = dir_->filePath(QStringLiteral("tool.pid"));
    const QString childPid = dir_->filePath(QStringLiteral("child.pid"));
    QVERIFY(SavePicture(in_ + "/a.png", "PNG"));
    // The script starts sleep in the background and records the child's pid and its own, then
    // waits. The tool therefore has a child that the end of the program must also reach.
    auto form = NewForm(ScriptTool("sleep 60 &\necho $! > '" + childPid.toLocal8Bit() + "'\necho $$ > '" +
                                   toolPid.toLocal8Bit() + "'\nwait\n"));
    form->ListView1->AddItem(in_ + "/a.png");
    form->show();
    qint64 tool = -1, child = -1;
    QStringList workFolders;
    // What is left when the program would end (it exits right after).
    bool ended = false, toolEnded = false, childEnded = false;
    QStringList leftInTemp;
    // The handler takes a snapshot at the moment the program would end. It waits up to 500 times
    // 10 ms, five seconds, for the child to go before recording the folder's contents.
    form->SetEndProgramHandler([&] {
      ended = true;
      toolEnded = Ended(tool);
      for (int i = 0; i < 500 && !Ended(child); ++i) QThread::msleep(10);  // the kill is on its way
      childEnded = Ended(child);
      leftInTemp = QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    });
    form->onYield = [&] {
      // The hook waits until both pids can be read. It then notes the folders in TMPDIR and closes
      // the window in the middle of the run, once, since ended stops it after that.
      if (ended || (tool = ReadPid(toolPid)) <= 0 || (child = ReadPid(childPid)) <= 0) return;
      workFolders = QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
      form->close();
    };
    form->PushButton2_Click();
    qputenv("TMPDIR", oldTmp);
    QVERIFY(ended);
    // Exactly one work folder existed while the tool ran. At program end the tool and its child
    // are gone and TMPDIR is empty.
    QCOMPARE(workFolders.size(), 1);  // the run's work folder was there
    QVERIFY(toolEnded);
    QVERIFY(childEnded);
    QCOMPARE(leftInTemp, QStringList());
    // A child still alive at this point is killed so that it does not outlive the test.
    if (!Ended(child)) ::kill(static_cast<pid_t>(child), SIGKILL);
  }

  // Two entries that are not images and do not exist give two yields in the run and nothing
  // heavier.
  void theListShowsTheBusyPointerDuringARun() {
    auto form = NewForm();
    form->ListView1->AddItems({"/nowhere/a.txt", "/nowhere/b.txt"});
    form->show();
    // A click in the list before the run gives the list the arrow.
    form->ListView1->SelectIndex(1);
    // A click sequence in the list before the run leaves the list's viewport with the arrow
    // pointer.
    form->ListView1Mover->ItemClick();
    form->ListView1Mover->MouseUpAt();
    QCOMPARE(form->ListView1->viewport()->cursor().shape(), Qt::ArrowCursor);
    int checks = 0;
    form->onYield = [&] {
      // At each yield the list shows the wait pointer. The mover's clicks must not reset it.
      QCOMPARE(form->ListView1->viewport()->cursor().shape(), Qt::WaitCursor);
      // Clicks in the list during the run keep it busy.
      form->ListView1Mover->ItemClick();
      form->ListView1Mover->MouseDownAt();
      form->ListView1Mover->MouseUpAt();
      QCOMPARE(form->ListView1->viewport()->cursor().shape(), Qt::WaitCursor);
      ++checks;
    };
    form->PushButton2_Click();
    // The hook ran at both yields, and after the run the arrow is back.
    QCOMPARE(checks, 2);
    QCOMPARE(form->ListView1->viewport()->cursor().shape(), Qt::ArrowCursor);
  }

  void thePreviewsShowTheSamePartAfterAResize() {
    // Two BMP files larger than the previews: the second one's result is
    // placed where its source is, and a resize keeps them together.
    QVERIFY(SavePicture(in_ + "/one.bmp", "BMP", -1, QSize(700, 500)));
    // Both BMP files are larger than the previews, so the previews scroll. The second file is the
    // last shown after the run.
    QVERIFY(SavePicture(in_ + "/two.bmp", "BMP", -1, QSize(640, 560)));
    auto form = NewForm();
    form->resize(900, 650);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->ListView1->AddItems({in_ + "/one.bmp", in_ + "/two.bmp"});
    form->PushButton2_Click();
    // Reads both previews' scroll positions through their out-parameters, as a source and target
    // pair.
    auto positions = [&] {
      std::int32_t sx = 0, sy = 0, tx = 0, ty = 0;
      form->ucCanvasSrc->GetScrollPos(sx, sy);
      form->ucCanvasTrg->GetScrollPos(tx, ty);
      return std::pair<QPoint, QPoint>(QPoint(sx, sy), QPoint(tx, ty));
    };
    // The source preview is scrolled away from the origin and the target shows the same part.
    QVERIFY(positions().first != QPoint(0, 0));
    QCOMPARE(positions().second, positions().first);
    for (QSize size : {QSize(1200, 800), QSize(820, 600), QSize(1000, 900)}) {
      form->resize(size);
      // QTRY waits for the window to reach the size. processEvents then lets the layout settle
      // before the two canvases are compared for size and scroll.
      QTRY_COMPARE(form->size(), size);
      QCoreApplication::processEvents();
      QCOMPARE(form->ucCanvasSrc->size(), form->ucCanvasTrg->size());
      QCOMPARE(positions().second, positions().first);
    }
  }

  void messageBoxesAreWideEnoughForTheirTitle() {
    // This uses the real Qt dialogs, not the fakes, because it measures the boxes actually shown.
    tv::QtDialogs real;
    int width = 0, titleWidth = 0;
    auto measureNextBox = [&] {
      // A zero-delay timer fires inside the modal box's own event loop. It measures the box width
      // and the caption's text width, then closes the box with No, which is also the answer
      // AskYesNo gets.
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        width = box->width();
        titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
        box->done(QMessageBox::No);
      });
    };
    // Room for the caption and a title bar's icon and three buttons.
    constexpr int kTitleBar = 120;
    // The timer is queued before each box opens, so every box shown is measured and closed.
    measureNextBox();
    real.Message(nullptr, QStringLiteral("Trimvane"), QStringLiteral("Done."));
    QVERIFY2(width >= titleWidth + kTitleBar, qPrintable(QString::number(width)));
    measureNextBox();
    real.Message(nullptr, QStringLiteral("Trimvane"), QStringLiteral("No files added."));
    QVERIFY2(width >= titleWidth + kTitleBar, qPrintable(QString::number(width)));
    measureNextBox();
    real.AskYesNo(nullptr, QStringLiteral("Trimvane"), QStringLiteral("Open?"));
    QVERIFY2(width >= titleWidth + kTitleBar, qPrintable(QString::number(width)));
  }

  // ---- the texts --------------------------------------------------------------

  void resultTexts_data() {
    // Each row is a status, bytes before and after, the report's message and the exact text
    // expected.
    QTest::addColumn<int>("status");
    QTest::addColumn<qulonglong>("before");
    QTest::addColumn<qulonglong>("after");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    using S = tv::FileStatus;
    // Sizes use 1024-byte units. 12628/1024 is 12.33, giving "12.3 kB", and 8294/1024 is 8.10,
    // giving "8.1 kB". The saving is (12628-8294)/12628, which is 34.3%.
    QTest::newRow("reduced") << int(S::Reduced) << 12628ull << 8294ull << ""
                             << "reduced 12.3 kB \u2192 8.1 kB (34.3% saved)";
    // Under 1024 the size is shown in bytes.
    QTest::newRow("same size") << int(S::SameSize) << 500ull << 500ull << "" << "same size 500 bytes";
    // 1000 stays in bytes and 2500/1024 is 2.44, giving "2.4 kB". The growth is (2500-1000)/1000,
    // which is 150.0% larger.
    QTest::newRow("larger") << int(S::Larger) << 1000ull << 2500ull << ""
                            << "larger 1000 bytes \u2192 2.4 kB (150.0% larger)";
    // 5767168/1048576 is 5.5 MB. The saving is 4718592/5767168, which is 81.8%.
    QTest::newRow("megabytes") << int(S::Reduced) << 5767168ull << 1048576ull << ""
                               << "reduced 5.5 MB \u2192 1.0 MB (81.8% saved)";
    // For kept, the message is replaced by fixed wording that gives both sizes: 2048 is 2.0 kB and
    // 2560 is 2.5 kB.
    QTest::newRow("kept") << int(S::Kept) << 2048ull << 2560ull << "the result was not smaller; the original is kept"
                          << "kept 2.0 kB (the result, 2.5 kB, was not smaller)";
    QTest::newRow("skipped") << int(S::Skipped) << 0ull << 0ull << "not a jpg, bmp, gif or png file"
                             << "skipped: not a jpg, bmp, gif or png file";
    QTest::newRow("failed") << int(S::Failed) << 300ull << 0ull << "Permission denied"
                            << "failed: Permission denied";
    QTest::newRow("failed without a reason") << int(S::Failed) << 0ull << 0ull << "" << "failed";
    // For not done, the message is dropped from the text.
    QTest::newRow("not done") << int(S::NotDone) << 0ull << 0ull << "not done: the run was stopped" << "not done";
  }
  void resultTexts() {
    QFETCH(int, status);
    QFETCH(qulonglong, before);
    QFETCH(qulonglong, after);
    QFETCH(QString, message);
    QFETCH(QString, text);
    // A report is filled from the row and turned into the text the result column shows.
    tv::FileReport report;
    report.status = static_cast<tv::FileStatus>(status);
    report.bytesBefore = before;
    report.bytesAfter = after;
    report.message = message.toStdString();
    QCOMPARE(tv::ResultText(report), text);
  }

  void totalTexts() {
    tv::RunTotals totals;
    // An empty total still lists failed, skipped and kept, and has no byte part.
    QCOMPARE(tv::TotalText(totals), QStringLiteral("0 files \u2014 0 failed, 0 skipped, 0 kept"));
    // Seven files with one not done shows "6 files". 4 MB to 3 MB is (4-3)/4, which is 25.0%
    // saved. The same size, larger and not done counts appear because they are nonzero.
    totals.files = 7;
    totals.reduced = 3;
    totals.larger = 1;
    totals.kept = 1;
    totals.failed = 1;
    totals.notDone = 1;
    totals.sameSize = 1;
    totals.bytesBefore = 4 * 1048576ull;
    totals.bytesAfter = 3 * 1048576ull;
    // The file not done is not counted with those processed.
    QCOMPARE(tv::TotalText(totals), QStringLiteral("6 files: 4.0 MB \u2192 3.0 MB (25.0% saved) \u2014 1 failed, 0 "
                                                   "skipped, 1 kept, 1 same size, 1 larger, 1 not done"));
    // 4 MB to 5 MB is (5-4)/4, which is 25.0% larger.
    totals.bytesAfter = 5 * 1048576ull;
    QVERIFY(tv::TotalText(totals).contains(QStringLiteral("(25.0% larger)")));
  }
};

int main(int argc, char** argv) {
  // A private home: the desktop folder, the user-dirs file and the user's
  // settings store are never the real ones.
  QTemporaryDir home;
  // The private home has to be in place before the application object is made. Without the
  // temporary folder the whole run ends with 1.
  if (!tvtest::UsePrivateHome(home)) return 1;
  QApplication app(argc, argv);
  RunViewTest test;
  // qExec runs every private slot, with init and cleanup around each one.
  return QTest::qExec(&test, argc, argv);
}

#include "run_view_test.moc"
