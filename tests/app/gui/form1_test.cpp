// Widget tests of the main window: start-up and the settings store, the
// file list, the run driven from the window, closing. Every dialog is
// answered by FakeDialogs; the settings live in a private INI file and
// HOME / XDG_CONFIG_HOME point at a private folder.
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>

#include "base/paths.h"
#include "base/safe_write.h"
#include "app/engine/engine.h"
#include "app/gui/form1.h"
#include "app/gui/options_group.h"
#include "app/gui/program_files_log.h"
#include "app/gui/setting_values.h"
#include "app/gui/settings_store.h"
#include "canvas/uc_canvas.h"
#include "filelist/file_list_view.h"
#include "gui_test_support.h"

using tvtest::FakeDialogs;
using tvtest::TestForm;

namespace {

// A caption as shown: without the "&" that marks its Alt+letter.
QString Shown(QString caption) { return caption.remove(QRegularExpression(QStringLiteral("&(?!&)"))); }

// HOME is the private temporary home that main sets up, never the user's real one.
QString Home() { return qEnvironmentVariable("HOME"); }

}  // namespace

// Each test function gets a fresh temporary folder, a settings store on settings.ini inside it, an
// empty program folder and fresh FakeDialogs from init. Forms are built over that store and
// program folder, so everything one test stores or finds is gone before the next one starts.
class Form1Test : public QObject {
  Q_OBJECT

 private:
  // Holds settings.ini and the program folder; removing it in cleanup removes both.
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<tv::SettingsStore> store_;
  FakeDialogs dialogs_;

  QString SettingsPath() const { return dir_->filePath(QStringLiteral("settings.ini")); }
  // The folder the form treats as its own program folder, where it looks for the cursor, skin and
  // Samples files.
  QString ProgramFolder() const { return dir_->filePath(QStringLiteral("program")); }

  // The end-program handler is replaced by a no-op so that closing a form in a test ends nothing.
  // With load false, Form_Load is not run and the form keeps its unloaded state.
  std::unique_ptr<TestForm> NewForm(bool load = true) {
    auto form = std::make_unique<TestForm>(dialogs_, *store_, ProgramFolder());
    form->SetEndProgramHandler([] {});
    if (load) form->Form_Load();
    return form;
  }
  // What the store holds on disk, read independently.
  QString Stored(const QString& key) const {
    // A second QSettings on the same file, so the test sees what the store has put on disk rather
    // than anything the store keeps in memory. A missing key reads as an empty string.
    QSettings raw(SettingsPath(), QSettings::IniFormat);
    return raw.value(QStringLiteral("Trimvane/") + key).toString();
  }
  void WriteSettingsFile(const QByteArray& text) {
    // The old store is dropped before the file is replaced, so that the new store starts from the
    // new bytes.
    store_.reset();
    // QVERIFY in a helper returns only from the helper: the failure is recorded, but the calling
    // test goes on.
    QVERIFY(tvtest::WriteBytes(SettingsPath(), text));
    store_ = std::make_unique<tv::SettingsStore>(SettingsPath());
  }
  QString ErrorLine(int index) const {
    const QString& text = dialogs_.errorBoxes.at(static_cast<std::size_t>(index));
    const int at = static_cast<int>(text.indexOf(QStringLiteral("at line ")));
    // mid(at + 8, 3) skips the 8 characters of "at line ".
    return at < 0 ? QString() : text.mid(at + 8, 3);
  }

 private slots:
  // Qt Test runs init before each test function and cleanup after it.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QDir().mkpath(ProgramFolder());
    store_ = std::make_unique<tv::SettingsStore>(SettingsPath());
    // Clears the queued answers and the recorded boxes, so nothing carries over from the previous
    // test.
    dialogs_ = FakeDialogs();
  }
  void cleanup() {
    store_.reset();
    // The store is released before its folder is removed.
    dir_.reset();
  }

  // ---- start-up -------------------------------------------------------------

  void firstStartWithEmptyStore() {
    auto form = NewForm();
    // 75 is the quality used when the store holds nothing.
    QCOMPARE(form->Slider1->value(), 75);
    const QString desktop = QString::fromStdString(tv::GetDesktopFolder());
    // The desktop folder follows from the private HOME and carries a trailing slash, which Text1
    // shows unchanged.
    QCOMPARE(desktop, Home() + QStringLiteral("/Desktop/"));
    QCOMPARE(form->Text1->text(), desktop);
    QVERIFY(form->Option1->isChecked());
    QVERIFY(!form->Option2->isChecked());
    QVERIFY(form->Frame2->isEnabled());
    QVERIFY(dialogs_.errorBoxes.empty());

    QCOMPARE(form->windowTitle(), QStringLiteral("Trimvane"));
    QCOMPARE(form->ApplicationTitle(), QStringLiteral("Trimvane"));
    // The paths, and beside them what the last run made of each file.
    QCOMPARE(form->ListView1->columnCount(), 2);
    QCOMPARE(form->ListView1->headerItem()->text(0), QStringLiteral("Image File(s)"));
    QCOMPARE(form->ListView1->headerItem()->text(1), QStringLiteral("Result"));
    // The first column's width is fixed; the second column, Result, holds each file's outcome from
    // the last run.
    QCOMPARE(form->ListView1->columnWidth(0), 467);
    QVERIFY(form->ListView1->toolTip().startsWith(QStringLiteral("Drag and drop files here. Double-click item")));
    QCOMPARE(form->ProgressBar1->text(), QStringLiteral("Progress Bar"));
    QCOMPARE(form->ProgressBar1->value(), 0);
    QCOMPARE(form->ucCanvasSrc->WorkMode(), 1);
    QCOMPARE(form->ucCanvasTrg->WorkMode(), 0);
    QVERIFY(!form->HasCustomCursorFile());
    QVERIFY(!form->SkinApplied());

    // Every element carries its caption.
    QCOMPARE(form->Frame5->title(), QStringLiteral("Save Option"));
    // Shown drops the single "&" that marks a shortcut letter, while "&&" stays as written.
    QCOMPARE(Shown(form->Option1->text()), QStringLiteral("Save results to this folder:"));
    QCOMPARE(Shown(form->Option2->text()), QStringLiteral("Save results in folder of original file"));
    QCOMPARE(Shown(form->Frame1->title()), QStringLiteral("JPG Quality (only applies to JPG image files)"));
    QCOMPARE(Shown(form->PushButton4->text()), QStringLiteral("..."));
    QCOMPARE(Shown(form->PushButton1->text()), QStringLiteral("Add Image File(s)"));
    QCOMPARE(Shown(form->PushButton3->text()), QStringLiteral("Add All Image File(s) In Folder"));
    QCOMPARE(Shown(form->PushButton6->text()), QStringLiteral("Clear List"));
    QCOMPARE(Shown(form->PushButton7->text()), QStringLiteral("Load Sample/Example Files"));
    QCOMPARE(Shown(form->PushButton2->text()), QStringLiteral("Start Reducing"));
    QCOMPARE(form->Slider1->minimum(), 1);
    QCOMPARE(form->Slider1->maximum(), 100);
    // The further options are off, and Stop waits for a run.
    QCOMPARE(form->FrameOptions->title(), QStringLiteral("Options"));
    QCOMPARE(Shown(form->CheckNeverLarger->text()),
             QStringLiteral("Keep the original where the result would be larger"));
    QCOMPARE(Shown(form->CheckKeepTimes->text()), QStringLiteral("Keep the files' dates"));
    QVERIFY(!form->CheckNeverLarger->isChecked());
    QVERIFY(!form->CheckKeepTimes->isChecked());
    QCOMPARE(Shown(form->CheckThorough->text()), QStringLiteral("Thorough (smaller files, slower)"));
    QVERIFY(!form->CheckThorough->isChecked());
    QCOMPARE(form->CheckThorough->parentWidget(), form->FrameOptions);
    QCOMPARE(Shown(form->CheckKeepMetadata->text()), QStringLiteral("Keep the photos' details (camera, date, author)"));
    QVERIFY(!form->CheckKeepMetadata->isChecked());
    QCOMPARE(Shown(form->StopButton->text()), QStringLiteral("Stop"));
    // Stop stays disabled until a run starts.
    QVERIFY(!form->StopButton->isEnabled());
    QVERIFY(form->LabelTotal->text().isEmpty());
  }

  // The first form lives only inside the inner block, so the second form can show only what the
  // store kept.
  void changedChoicesAreStoredAndRestored() {
    {
      auto form = NewForm();
      form->show();
      // A real mouse click, so the change goes through the radio button's own signals instead of a
      // direct setChecked.
      QTest::mouseClick(form->Option2, Qt::LeftButton, {}, QPoint(8, form->Option2->height() / 2));
      QVERIFY(form->Option2->isChecked());
      QVERIFY(!form->Frame2->isEnabled());
      // Stored at once, in their stored forms.
      QCOMPARE(Stored(QStringLiteral("Option1")), QStringLiteral("False"));
      QCOMPARE(Stored(QStringLiteral("Option2")), QStringLiteral("True"));
      form->Slider1->setValue(42);
      QCOMPARE(Stored(QStringLiteral("Slider1")), QStringLiteral("42"));
      form->Text1->setText(QStringLiteral("/srv/web/out/"));
      QCOMPARE(Stored(QStringLiteral("Text1")), QStringLiteral("/srv/web/out/"));
    }
    auto again = NewForm();
    QVERIFY(again->Option2->isChecked());
    QVERIFY(!again->Option1->isChecked());
    QVERIFY(!again->Frame2->isEnabled());
    QCOMPARE(again->Slider1->value(), 42);
    QCOMPARE(again->Text1->text(), QStringLiteral("/srv/web/out/"));
    QVERIFY(dialogs_.errorBoxes.empty());

    // And back: the first option enables the folder box again.
    again->show();
    QTest::mouseClick(again->Option1, Qt::LeftButton, {}, QPoint(8, again->Option1->height() / 2));
    QVERIFY(again->Frame2->isEnabled());
    QCOMPARE(Stored(QStringLiteral("Option1")), QStringLiteral("True"));
    QCOMPARE(Stored(QStringLiteral("Option2")), QStringLiteral("False"));
  }

  // errorLines lists the statement numbers of the error boxes, separated by spaces and in the
  // order the boxes appeared; an empty string means no box.
  void storedSettingsWithGarbage_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("errorLines");  // statement numbers of the error boxes, in order
    QTest::addColumn<int>("slider");
    QTest::addColumn<bool>("option1");
    QTest::addColumn<bool>("option2");
    QTest::addColumn<QString>("text1");

    // A bad slider value gives a box at statement 132 and leaves 75, while the option values after
    // it in the file are still applied.
    QTest::newRow("slider not a number") << QByteArray("[Trimvane]\nSlider1=abc\nOption1=False\nOption2=True\n")
                                         << "132" << 75 << false << true << "";
    QTest::newRow("slider empty") << QByteArray("[Trimvane]\nSlider1=\n") << "132" << 75 << true << false << "";
    QTest::newRow("slider out of range") << QByteArray("[Trimvane]\nSlider1=250\n") << "132" << 75 << true << false
                                         << "";
    // 99999999999 is beyond a 32-bit int, so it fails in the same way as other bad values and
    // keeps 75.
    QTest::newRow("slider beyond 32 bits") << QByteArray("[Trimvane]\nSlider1=99999999999\n") << "132" << 75 << true
                                           << false << "";
    // The quotes and blanks are dropped, and 42.5 rounds half to even, giving 42; the next row's
    // 43.5 rounds to 44.
    QTest::newRow("slider blanks and halves") << QByteArray("[Trimvane]\nSlider1=\" 42.5 \"\n") << "" << 42 << true
                                              << false << "";
    QTest::newRow("slider half to even up") << QByteArray("[Trimvane]\nSlider1=43.5\n") << "" << 44 << true << false
                                            << "";
    // An &H prefix reads as hexadecimal: &H1E is 30.
    QTest::newRow("slider hexadecimal") << QByteArray("[Trimvane]\nSlider1=&H1E\n") << "" << 30 << true << false << "";
    // Unreadable words give one box for each option, at statements 136 and 138, and the defaults
    // remain.
    QTest::newRow("options garbage") << QByteArray("[Trimvane]\nOption1=maybe\nOption2=sometimes\n") << "136 138"
                                     << 75 << true << false << "";
    // Numbers read as booleans: 0 is false and -1 is true.
    QTest::newRow("options numeric") << QByteArray("[Trimvane]\nOption1=0\nOption2=-1\n") << "" << 75 << false << true
                                     << "";
    // Both false leaves neither radio button checked, and Frame2 follows Option1, so it is
    // disabled.
    QTest::newRow("both options false") << QByteArray("[Trimvane]\nOption1=False\nOption2=false\n") << "" << 75
                                        << false << false << "";
    // Radio buttons are exclusive, so when both are true only one stays checked, and the expected
    // one is Option2.
    QTest::newRow("both options true") << QByteArray("[Trimvane]\nOption1=True\nOption2=TRUE\n") << "" << 75 << false
                                       << true << "";
    QTest::newRow("folder with commas") << QByteArray("[Trimvane]\nText1=/data/a, b/\n") << "" << 75 << true << false
                                        << "/data/a, b/";
    // The explicit length keeps the NUL bytes in the array; the plain char* constructor would stop
    // at the first byte and give an empty array.
    QTest::newRow("not an ini file at all") << QByteArray("\x00\x01\xff\xfe garbage\n=\n[[[\n", 20) << "" << 75 << true
                                            << false << "";
  }
  void storedSettingsWithGarbage() {
    QFETCH(QByteArray, file);
    QFETCH(QString, errorLines);
    QFETCH(int, slider);
    QFETCH(bool, option1);
    QFETCH(bool, option2);
    QFETCH(QString, text1);
    WriteSettingsFile(file);
    auto form = NewForm();
    QStringList lines;
    // Every box, whatever its cause, must name Form_Load as the place of the error.
    for (int i = 0; i < static_cast<int>(dialogs_.errorBoxes.size()); ++i) {
      lines << ErrorLine(i);
      QVERIFY(dialogs_.errorBoxes[static_cast<std::size_t>(i)].contains(
          QStringLiteral("\r\nin Lessbyte2021/08/31.Form1.Form_Load at line ")));
    }
    QCOMPARE(lines.join(QLatin1Char(' ')), errorLines);
    // For the slider rows the first box must start with one of the three error descriptions that a
    // bad number can produce.
    if (!dialogs_.errorBoxes.empty() && errorLines.startsWith(QStringLiteral("132")))
      QVERIFY(dialogs_.errorBoxes.front().startsWith(QStringLiteral("Type mismatch")) ||
              dialogs_.errorBoxes.front().startsWith(QStringLiteral("Invalid property value")) ||
              dialogs_.errorBoxes.front().startsWith(QStringLiteral("Overflow")));
    // Start-up went on past the failing statements.
    QCOMPARE(form->Slider1->value(), slider);
    QCOMPARE(form->Option1->isChecked(), option1);
    QCOMPARE(form->Option2->isChecked(), option2);
    // Frame2 is enabled exactly when Option1 is checked, whatever the file held.
    QCOMPARE(form->Frame2->isEnabled(), option1);
    // An empty text1 in the row means the folder box is not checked.
    if (!text1.isEmpty()) QCOMPARE(form->Text1->text(), text1);
    QCOMPARE(form->ucCanvasSrc->WorkMode(), 1);
    QCOMPARE(form->windowTitle(), QStringLiteral("Trimvane"));
  }

  // A store built without a path uses a .conf file in the generic config folder, and writes its
  // keys under the [Trimvane] section.
  void theUsersStoreIsQuennickWithSectionTrimvane() {
    // Test mode keeps the configuration folder inside the private home.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The config folder must lie inside the private HOME, or the test would write to the user's
    // real settings.
    QVERIFY(config.startsWith(Home()));
    const QString expected = config + QStringLiteral("/Quennick.conf");
    {
      tv::SettingsStore user;
      QCOMPARE(user.FileName(), expected);
      user.SaveSetting(QStringLiteral("Slider1"), QStringLiteral("61"));
    }
    const QByteArray text = tvtest::ReadBytes(expected);
    QVERIFY2(text.contains("[Trimvane]\nSlider1=61"), text.constData());
    // The private home lasts for the whole process, so the file is removed to keep later tests
    // starting from an empty user store.
    QFile::remove(expected);
  }

  // Expected titles, as the rows give them: a single word stays, and otherwise the last word goes.
  // A 55-character name ends at "Eta" (39 characters), because adding " Theta" would pass 40. A
  // 50-character single word stays whole, and a trailing space is dropped.
  void titleRule_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("title");
    QTest::newRow("one word stays") << "Trimvane" << "Trimvane";
    QTest::newRow("last word goes") << "Trimvane Web Image Reducer" << "Trimvane Web Image";
    QTest::newRow("shortened to 40")
        << "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota Kappa"   // 55 characters
        << "Alpha Beta Gamma Delta Epsilon Zeta Eta";
    QTest::newRow("long single word kept") << QString(50, QLatin1Char('x')) << QString(50, QLatin1Char('x'));
    QTest::newRow("trailing space") << "Trimvane " << "Trimvane";
  }
  void titleRule() {
    QFETCH(QString, product);
    QFETCH(QString, title);
    QCOMPARE(tv::ShortenTitle(product), title);
  }

  // A 32x32 cursor, 32 bits per pixel, hot spot (5, 7).
  static QByteArray CursorFileBytes() {
    QByteArray cur;
    // word writes 16 bits little-endian, and dword writes two such words with the low one first.
    auto word = [&](int v) { cur.append(char(v & 255)).append(char((v >> 8) & 255)); };
    auto dword = [&](quint32 v) { word(int(v & 0xFFFF)); word(int(v >> 16)); };
    const int w = 32, h = 32;
    // xorBytes is 32 * 32 * 4 = 4096 bytes of colour; andBytes is one bit per pixel, so 4 bytes
    // per row * 32 rows = 128.
    const quint32 xorBytes = w * h * 4, andBytes = (w / 8) * h;
    word(0); word(2); word(1);
    cur.append(char(w)).append(char(h)).append(char(0)).append(char(0));
    // The directory entry carries the hot spot (5, 7), the image size 40 + 4096 + 128 = 4264, and
    // the offset 22 where the image starts.
    word(5); word(7); dword(40 + xorBytes + andBytes); dword(22);
    // In the bitmap header the height is doubled to 64, because the colour image and the mask are
    // counted together.
    dword(40); dword(w); dword(h * 2); word(1); word(32); dword(0); dword(xorBytes + andBytes);
    dword(0); dword(0); dword(0); dword(0);
    // Every pixel has the same colour, so only the size and hot spot of the cursor matter to the
    // tests.
    for (quint32 i = 0; i < w * h; ++i) dword(0xFF2060A0);
    cur.append(QByteArray(int(andBytes), '\0'));
    return cur;
  }

  // Both files are found in the program folder itself, with the skin in its x subfolder.
  void cursorAndSkinFilesBesideTheProgram() {
    QVERIFY(tvtest::WriteBytes(ProgramFolder() + QStringLiteral("/HAND-M.CUR"), CursorFileBytes()));
    QDir().mkpath(ProgramFolder() + QStringLiteral("/x"));
    QVERIFY(tvtest::WriteBytes(ProgramFolder() + QStringLiteral("/x/o.cjs"), "skin"));

    auto form = NewForm();
    QVERIFY(dialogs_.errorBoxes.empty());
    QVERIFY(form->HasCustomCursorFile());
    QVERIFY(form->SkinApplied());
    form->SetPointer(tv::Pointer::Custom);
    // A cursor loaded from the file is a bitmap cursor whose hot spot comes from the file.
    QCOMPARE(form->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(form->cursor().hotSpot(), QPoint(5, 7));
  }

  // Installed as <prefix>/bin/trimvane, the program finds its files in
  // <prefix>/share/trimvane, and the file report says so.
  void installedProgramFindsItsFilesInTheShareFolder() {
    // bin is passed as the program folder, and the files are placed only under share, so they can
    // only be found there.
    const QString bin = dir_->filePath(QStringLiteral("usr/bin"));
    const QString share = dir_->filePath(QStringLiteral("usr/share/trimvane"));
    for (const QString& folder : {bin, share + "/Samples", share + "/x"}) QVERIFY(QDir().mkpath(folder));
    QVERIFY(tvtest::WriteBytes(share + "/HAND-M.CUR", CursorFileBytes()));
    QVERIFY(tvtest::WriteBytes(share + "/x/o.cjs", "skin"));
    // The real drag icon from the source tree is copied, so the log can report it as loaded and
    // not only as found.
    QVERIFY(QFile::copy(QStringLiteral(TRIMVANE_SOURCE_DIR "/resources/drag.ico"), share + "/drag.ico"));
    QVERIFY(tvtest::WriteBytes(share + "/Samples/a.gif", "x"));

    TestForm form(dialogs_, *store_, bin);
    form.Form_Load();
    QVERIFY(dialogs_.errorBoxes.empty());
    QVERIFY(form.HasCustomCursorFile());
    QVERIFY(form.SkinApplied());
    form.PushButton7_Click();
    QCOMPARE(form.ListView1->Items(), QStringList({share + "/Samples/a.gif"}));

    // Static, because the message handler must be a lambda without captures to convert to a
    // function pointer; it is cleared first since it keeps its contents across calls.
    static QStringList lines;
    lines.clear();
    // Enables info messages of the files category only for this call; setting empty rules
    // afterwards returns to the default filtering.
    QLoggingCategory::setFilterRules(QStringLiteral("trimvane.files.info=true"));
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& text) {
          // Only lines of the trimvane.files category are recorded, so any other output from
          // LogProgramFiles does not disturb the comparison.
          if (QByteArray(context.category) == "trimvane.files") lines << text;
        });
    tv::LogProgramFiles(bin, *store_);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(lines, QStringList({
                        "samples folder: " + share + "/Samples/ found",
                        "sample files the button adds: 1",
                        "   " + share + "/Samples/a.gif",
                        "drag pointer: " + share + "/drag.ico loaded",
                        "hand pointer: " + share + "/HAND-M.CUR loaded",
                        "skin: " + share + "/x/o.cjs found",
                    }));
    // Quiet unless asked for.
    lines.clear();
    // This handler records every message of any category, so any line the logger sends at the
    // default filtering would show up here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; });
    tv::LogProgramFiles(bin, *store_);
    qInstallMessageHandler(previous);
    QVERIFY(lines.isEmpty());
  }

  // A cursor file that cannot be read is not an error: no box appears, and the custom pointer
  // falls back to the pointing hand.
  void unreadableCursorFileFallsBackToTheHand() {
    QVERIFY(tvtest::WriteBytes(ProgramFolder() + QStringLiteral("/HAND-M.CUR"), "not a cursor at all"));
    auto form = NewForm();
    QVERIFY(dialogs_.errorBoxes.empty());
    QVERIFY(!form->HasCustomCursorFile());
    form->SetPointer(tv::Pointer::Custom);
    QCOMPARE(form->cursor().shape(), Qt::PointingHandCursor);
  }

  void hoverPointersNeverReplaceTheHourglass() {
    auto form = NewForm();
    form->show();
    // Enter and leave events are sent directly, so the test does not depend on where the real
    // mouse is.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    for (QPushButton* b : {form->PushButton1, form->PushButton2, form->PushButton3, form->PushButton4,
                           form->PushButton6, form->PushButton7}) {
      QCoreApplication::sendEvent(b, &enter);
      QCOMPARE(form->GetPointer(), tv::Pointer::Custom);
      QCOMPARE(form->cursor().shape(), Qt::PointingHandCursor);
      QCoreApplication::sendEvent(b, &leave);
      QCOMPARE(form->GetPointer(), tv::Pointer::Default);
    }
    QCoreApplication::sendEvent(form->PushButton1, &enter);
    // Entering the frame while the button was never left still returns the pointer to the default
    // one.
    QCoreApplication::sendEvent(form->Frame1, &enter);
    QCOMPARE(form->GetPointer(), tv::Pointer::Default);

    // Once the hourglass is set, hovering over buttons, frames or the list leaves it in place.
    form->SetPointer(tv::Pointer::Hourglass);
    QCoreApplication::sendEvent(form->PushButton2, &enter);
    QCoreApplication::sendEvent(form->Frame5, &enter);
    QCoreApplication::sendEvent(form->ListView1->viewport(), &enter);
    QCOMPARE(form->GetPointer(), tv::Pointer::Hourglass);
    QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
  }

  void realMessageBoxesShowCaptionIconAndText() {
    // The real boxes, closed by a timer as soon as they are up.
    tv::QtDialogs real;
    struct Seen {
      QString title, text;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      int buttons = 0;
    } seen;
    // The zero timer is armed before the box opens and fires inside the box's own modal loop. It
    // records what the box shows and accepts it, so ErrorBox and Message return without any user.
    auto closeNextBox = [&seen] {
      QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // buttons() counts the standard buttons, so 1 means a single button.
        seen = {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())};
        box->accept();
      });
    };
    tv::ErrorBoxInfo info;
    info.description = "Type mismatch";
    info.procedure = "Form_Load";
    info.line = 132;
    closeNextBox();
    real.ErrorBox(nullptr, QString::fromStdString(tv::FormatErrorBox(info)));
    QCOMPARE(seen.title, QStringLiteral("Application Error"));
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.buttons, 1);
    // The box text is the description, then the place with procedure and line, then a blank line
    // and the support request.
    QCOMPARE(seen.text, QStringLiteral("Type mismatch\nin Lessbyte2021/08/31.Form1.Form_Load at line 132\n\n"
                                       "Please email screenshot of this message to ") +
                            QString::fromLatin1(tv::kSupportEmail));
    closeNextBox();
    real.Message(nullptr, QStringLiteral("Trimvane"), QStringLiteral("Done."));
    QCOMPARE(seen.title, QStringLiteral("Trimvane"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.text, QStringLiteral("Done."));
  }

  // ---- the list -------------------------------------------------------------

  void addFilesByDialog() {
    auto form = NewForm();
    // One answer list is used for each click, in order: a single relative file, three files (one
    // with a doubled slash), a cancel, and the first file again.
    dialogs_.openAnswers = {{QStringLiteral("relative/one.JPG")},
                            {QStringLiteral("/pics/a.jpg"), QStringLiteral("/pics//b.gif"), QStringLiteral("/pics/c.png")},
                            {},
                            {QStringLiteral("relative/one.JPG")}};
    for (int i = 0; i < 4; ++i) form->PushButton1_Click();
    QCOMPARE(dialogs_.lastOpenTitle, QStringLiteral("Add File(s) - Hold Ctrl or Shift to select multiple files"));
    QVERIFY(dialogs_.lastOpenFilter.startsWith(
        QStringLiteral("All Web Image Files (*.jpg;*.jpeg;*.bmp;*.gif;*.png)")));
    // One file unchanged; several in the dialog's order, collapsed; a cancel
    // adds nothing; the same file twice gives two items.
    QCOMPARE(form->ListView1->Items(),
             QStringList({"relative/one.JPG", "/pics/a.jpg", "/pics/b.gif", "/pics/c.png", "relative/one.JPG"}));
    QVERIFY(dialogs_.messages.empty());
    QVERIFY(dialogs_.errorBoxes.empty());
  }

  void dialogFilterMatchesWebImagesInAnyCase() {
    // The patterns the dialog filters with: the last bracketed group.
    const QString filter = QString::fromLatin1(tv::kAddFilesFilter);
    const int open = static_cast<int>(filter.lastIndexOf(QLatin1Char('(')));
    // Everything between the last "(" and the closing ")", split at spaces, gives 5 patterns.
    const QStringList patterns = filter.mid(open + 1).chopped(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QCOMPARE(patterns.size(), 5);
    const QString folder = dir_->filePath(QStringLiteral("filter"));
    QDir().mkpath(folder);
    for (const char* name : {"a.JPG", "b.Jpeg", "c.bmp", "d.GIF", "e.png", "f.tif", "g.jpg.bak", "h.jpe"})
      QVERIFY(tvtest::WriteBytes(folder + QLatin1Char('/') + QLatin1String(name), "x"));
    QDir dir(folder);
    dir.setFilter(QDir::Files | QDir::CaseSensitive);
    dir.setSorting(QDir::Name);
    // Case-sensitive matching, as on this file system: the patterns carry
    // both cases themselves.
    dir.setNameFilters({QStringLiteral("*.jpg")});
    // A pattern must match the whole name, and case counts: "*.jpg" matches neither a.JPG nor
    // g.jpg.bak.
    QCOMPARE(dir.entryList(), QStringList());
    dir.setNameFilters(patterns);
    // f.tif, g.jpg.bak and h.jpe are left out; each of the five web types matches whatever case
    // its name is in.
    QCOMPARE(dir.entryList(), QStringList({"a.JPG", "b.Jpeg", "c.bmp", "d.GIF", "e.png"}));
  }

  void removeAndClear() {
    auto form = NewForm();
    form->show();
    tv::FileListView* list = form->ListView1;
    // Delete and double-click with an empty list do nothing.
    QTest::keyClick(list, Qt::Key_Delete);
    // A double-click on an empty list hits no item and removes nothing.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton);
    QCOMPARE(list->Count(), 0);

    list->AddItems({"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg"});
    QTest::keyClick(list, Qt::Key_Delete);  // nothing selected
    QCOMPARE(list->Count(), 4);
    list->SelectIndex(2);
    // With item 2 selected, only Delete removes it.
    QTest::keyClick(list, Qt::Key_Backspace);  // other keys do nothing
    QTest::keyClick(list, Qt::Key_A);
    QCOMPARE(list->Count(), 4);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->Items(), QStringList({"/a.jpg", "/c.jpg", "/d.jpg"}));

    // Double-click on an item removes that item only.
    const QRect third = list->visualItemRect(list->topLevelItem(2));
    // The centre of the third item's rectangle, which is /d.jpg after the earlier Delete.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(list->Items(), QStringList({"/a.jpg", "/c.jpg"}));

    // Refused while the hourglass shows.
    form->SetPointer(tv::Pointer::Hourglass);
    list->SelectIndex(1);
    QTest::keyClick(list, Qt::Key_Delete);
    // While the hourglass shows, neither Delete nor Clear List changes the list.
    QTest::mouseClick(form->PushButton6, Qt::LeftButton);
    QCOMPARE(list->Count(), 2);
    form->SetPointer(tv::Pointer::Default);
    QTest::mouseClick(form->PushButton6, Qt::LeftButton);
    QCOMPARE(list->Count(), 0);
    // Clearing an empty list shows no message.
    QTest::mouseClick(form->PushButton6, Qt::LeftButton);  // empty: nothing shown
    QVERIFY(dialogs_.messages.empty());
    QVERIFY(dialogs_.errorBoxes.empty());
  }

  void nothingIsSorted() {
    auto form = NewForm();
    form->show();
    form->ListView1->AddItems({"/z.jpg", "/a.jpg", "/m.jpg"});
    // A click on the header would sort a sortable list, but here the insertion order stays.
    QTest::mouseClick(form->ListView1->header()->viewport(), Qt::LeftButton);
    QCOMPARE(form->ListView1->Items(), QStringList({"/z.jpg", "/a.jpg", "/m.jpg"}));
  }

  void chooseOutputFolder() {
    auto form = NewForm();
    const QString chosen = dir_->filePath(QStringLiteral("out"));
    // The first folder dialog returns the folder, and the second is cancelled with an empty
    // string.
    dialogs_.folderAnswers = {chosen, QString()};
    form->PushButton4_Click();
    QCOMPARE(dialogs_.lastFolderTitle, QStringLiteral("Please select folder:"));
    QCOMPARE(form->Text1->text(), chosen + QLatin1Char('/'));
    // The last folder is stored without the trailing slash, while Text1 gets one added.
    QCOMPARE(Stored(QStringLiteral("LastFolderDot")), chosen);
    QCOMPARE(Stored(QStringLiteral("Text1")), chosen + QLatin1Char('/'));
    form->PushButton4_Click();  // cancelled: unchanged
    // The cancelled dialog still opened at the stored last folder.
    QCOMPARE(dialogs_.lastFolderStart, chosen);
    QCOMPARE(form->Text1->text(), chosen + QLatin1Char('/'));
  }

  void addFolderFiles() {
    auto form = NewForm();
    const QString folder = dir_->filePath(QStringLiteral("pics"));
    QDir().mkpath(folder + QStringLiteral("/sub"));
    // The files are created out of name order, together with a ~ file, a .txt file and a
    // subfolder.
    for (const char* name : {"b.gif", "a.JPG", "~lock.jpg", "notes.txt"})
      QVERIFY(tvtest::WriteBytes(folder + QLatin1Char('/') + QLatin1String(name), "x"));
    // The input answer "*" lets notes.txt in. The list comes out sorted by name; the ~ file and
    // the subfolder stay out.
    dialogs_.inputAnswers = {QStringLiteral("*")};
    dialogs_.folderAnswers = {folder};
    form->PushButton3_Click();
    QCOMPARE(form->ListView1->Items(),
             QStringList({folder + "/a.JPG", folder + "/b.gif", folder + "/notes.txt"}));
    QCOMPARE(Stored(QStringLiteral("LastFolder")), folder);
    QCOMPARE(form->GetPointer(), tv::Pointer::Default);
  }

  // Samples is filled before the form loads, and a second click on the button adds nothing more.
  void sampleFilesAreAddedOnce() {
    // The samples are recorded at the first start.
    const QString samples = ProgramFolder() + QStringLiteral("/Samples");
    QDir().mkpath(samples);
    QVERIFY(tvtest::WriteBytes(samples + QStringLiteral("/one.jpg"), "x"));
    QVERIFY(tvtest::WriteBytes(samples + QStringLiteral("/two.png"), "x"));
    auto form = NewForm();
    form->PushButton7_Click();
    form->PushButton7_Click();
    QCOMPARE(form->ListView1->Items(), QStringList({samples + "/one.jpg", samples + "/two.png"}));
  }

  // ---- the run --------------------------------------------------------------

  void runOverOneFileOfEachType() {
    const QString in = dir_->filePath(QStringLiteral("in"));
    const QString out = dir_->filePath(QStringLiteral("out"));
    QDir().mkpath(in);
    QDir().mkpath(out);
    QVERIFY(tvtest::TestPicture().save(in + QStringLiteral("/photo.JPG"), "JPG"));
    QVERIFY(tvtest::TestPicture().save(in + QStringLiteral("/picture.bmp"), "BMP"));
    QVERIFY(tvtest::TestPicture().save(in + QStringLiteral("/shot.png"), "PNG"));
    QVERIFY(tvtest::WriteBytes(in + QStringLiteral("/anim.gif"), tvtest::TinyGif()));
    QVERIFY(tvtest::TestPicture().save(in + QStringLiteral("/skipped.jpeg"), "JPG"));
    // A folder whose name ends in .jpg must not be treated as an image.
    QDir().mkpath(in + QStringLiteral("/folder.jpg"));  // a folder that looks like a file

    auto form = NewForm();
    form->Text1->setText(out + QLatin1Char('/'));
    form->Slider1->setValue(60);
    // Seven items: four images, a .jpeg, the folder and a missing file.
    const QStringList items{in + "/photo.JPG", in + "/picture.bmp", in + "/anim.gif", in + "/shot.png",
                            in + "/skipped.jpeg", in + "/folder.jpg", in + "/missing.gif"};
    form->ListView1->AddItems(items);
    QTest::mouseClick(form->PushButton2, Qt::LeftButton);

    // Progress per file, then back to idle; "Done." last.
    QCOMPARE(form->progressTexts.mid(0, 7),
             QStringList({"Processing: photo.JPG", "Processing: picture.bmp", "Processing: anim.gif",
                          "Processing: shot.png", "Processing: skipped.jpeg", "Processing: folder.jpg",
                          "Processing: missing.gif"}));
    // The bar advances by one seventh per item, so the first value is 100 / 7, about 14.29, and
    // the last is exactly 100.
    QCOMPARE(form->progressValues.at(0), 100.0 / 7);
    QCOMPARE(form->progressValues.at(6), 100.0);
    // Once the run is over the bar shows its idle caption and 0 again.
    QCOMPARE(form->ProgressBar1->text(), QStringLiteral("Progress Bar"));
    QCOMPARE(form->ProgressBar1->value(), 0);
    QCOMPARE(form->GetPointer(), tv::Pointer::Default);
    QVERIFY(!form->Engine().Running());
    QVERIFY(!dialogs_.messages.empty());
    QCOMPARE(dialogs_.messages.back().text, QStringLiteral("Done."));
    QCOMPARE(dialogs_.messages.back().caption, QStringLiteral("Trimvane"));
    QCOMPARE(form->ListView1->Items(), items);  // the run does not change the list

    // Each type wrote its result, which an independent reader (Qt's image
    // plugins) reads back at the source's size.
    QCOMPARE(int(form->reports.size()), 7);
    const struct {
      const char* type;
      const char* output;
      QByteArray magic;
      QSize size;
    } expected[] = {{"jpg", "photo.jpg", QByteArray("\xFF\xD8\xFF"), QSize(48, 32)},
                    {"bmp", "picture.bmp", QByteArray("BM"), QSize(48, 32)},
                    {"gif", "anim.gif", QByteArray("GIF8"), QSize(2, 2)},
                    {"png", "shot.png", QByteArray("\x89PNG"), QSize(48, 32)}};
    for (int i = 0; i < 4; ++i) {
      const tv::FileReport& r = form->reports[static_cast<std::size_t>(i)];
      QCOMPARE(QString::fromStdString(r.type), QString::fromLatin1(expected[i].type));
      const QString output = out + QLatin1Char('/') + QLatin1String(expected[i].output);
      QCOMPARE(QString::fromStdString(r.output), output);
      // Written: reduced, or larger (the 39-byte GIF cannot shrink).
      QVERIFY2(r.status == (i == 2 ? tv::FileStatus::Larger : tv::FileStatus::Reduced),
               qPrintable(QString::fromStdString(r.type + ": " + r.message)));
      QVERIFY2(tvtest::ReadBytes(output).startsWith(expected[i].magic), qPrintable(output));
      QCOMPARE(QImage(output).size(), expected[i].size);
    }
    // Only the folder and the missing file were reported.
    QCOMPARE(int(dialogs_.errorBoxes.size() + dialogs_.messages.size()), 3);
    // The BMP file went through the previews: the source at 32 bits, the
    // reduced one at 8 bits, both kept after the run.
    QCOMPARE(form->ucCanvasSrc->DIB().BPP(), 32);
    QCOMPARE(form->ucCanvasTrg->DIB().BPP(), 8);
    QCOMPARE(form->ucCanvasTrg->DIB().Width(), 48);
    QCOMPARE(form->ucCanvasTrg->DIB().Height(), 32);
    QCOMPARE(tvtest::ReadBytes(out + QStringLiteral("/picture.bmp")).at(28), char(8));  // bits per pixel
    // .jpeg skipped silently; the folder and the missing file give no output.
    QCOMPARE(form->reports[4].status, tv::FileStatus::Skipped);
    QVERIFY(form->reports[5].status != tv::FileStatus::Reduced);
    QVERIFY(form->reports[6].status != tv::FileStatus::Reduced);
    // None of the skipped, folder or missing items leaves an output under the names checked.
    QVERIFY(!QFile::exists(out + QStringLiteral("/skipped.jpg")));
    QVERIFY(!QFile::exists(out + QStringLiteral("/folder.jpg")));
    QVERIFY(!QFile::exists(out + QStringLiteral("/missing.gif")));
    // No temporary file is left in the output folder.
    for (const QString& name : QDir(out).entryList(QDir::Files | QDir::Hidden))
      QVERIFY2(!name.contains(QStringLiteral(".tvtmp-")), qPrintable(name));
    // The sources are untouched.
    QVERIFY(QFile::exists(in + QStringLiteral("/photo.JPG")));
  }

  void emptyListAndMissingFolder() {
    auto form = NewForm();
    QTest::mouseClick(form->PushButton2, Qt::LeftButton);
    // With an empty list the run only shows a message and does not start.
    QCOMPARE(dialogs_.MessageTexts(), QStringList({"No files added."}));
    QVERIFY(!form->Engine().Running());

    // An output folder that vanished since the last start: restored as
    // stored, then refused by the run; with the second option it is ignored.
    const QString gone = dir_->filePath(QStringLiteral("gone"));
    QDir().mkpath(gone);
    // The folder is stored directly in the store and then removed, so the new form restores a path
    // that no longer exists.
    store_->SaveSetting(QStringLiteral("Text1"), gone + QLatin1Char('/'));
    QDir(gone).removeRecursively();
    auto again = NewForm();
    QCOMPARE(again->Text1->text(), gone + QLatin1Char('/'));
    const QString src = dir_->filePath(QStringLiteral("a.jpeg"));
    QVERIFY(tvtest::WriteBytes(src, "x"));
    again->ListView1->AddItem(src);
    dialogs_.messages.clear();
    QTest::mouseClick(again->PushButton2, Qt::LeftButton);
    QCOMPARE(dialogs_.MessageTexts(), QStringList({"Folder does not exist. Please select another folder."}));
    // The refused run does not create the folder.
    QVERIFY(!QFileInfo::exists(gone));
    QCOMPARE(again->GetPointer(), tv::Pointer::Default);

    dialogs_.messages.clear();
    // With results saved beside the originals, the missing folder is never looked at; the .jpeg is
    // skipped, and the run ends with "Done.".
    again->Option2->setChecked(true);
    QTest::mouseClick(again->PushButton2, Qt::LeftButton);
    QCOMPARE(dialogs_.MessageTexts(), QStringList({"Done."}));
  }

  void secondClickAndListEditsDuringARunDoNothing() {
    auto form = NewForm();
    form->Text1->setText(dir_->path() + QLatin1Char('/'));
    form->ListView1->AddItems({"/nowhere/a.txt", "/nowhere/b.txt", "/nowhere/c.txt"});
    form->show();
    int clicksDuringRun = 0;
    // The first yield taken while the engine runs makes one round of clicks and keys; the counter
    // keeps later yields from repeating it.
    form->onYield = [&] {
      if (!form->Engine().Running() || clicksDuringRun > 0) return;
      ++clicksDuringRun;
      QCOMPARE(form->GetPointer(), tv::Pointer::Hourglass);
      // A second Start click during the run does not start a nested run, so three items give only
      // three reports.
      QTest::mouseClick(form->PushButton2, Qt::LeftButton);  // returns at once
      form->ListView1->SelectIndex(1);
      QTest::keyClick(form->ListView1, Qt::Key_Delete);
      QTest::mouseDClick(form->ListView1->viewport(), Qt::LeftButton);
      QTest::mouseClick(form->PushButton6, Qt::LeftButton);
      QCOMPARE(form->ListView1->Count(), 3);
    };
    QTest::mouseClick(form->PushButton2, Qt::LeftButton);
    QCOMPARE(clicksDuringRun, 1);
    QCOMPARE(int(form->reports.size()), 3);  // one run over three items
    QCOMPARE(dialogs_.MessageTexts(), QStringList({"Done."}));
    QCOMPARE(form->ListView1->Count(), 3);
    QVERIFY(!form->Engine().Running());
  }

  void listClearedDuringARunEndsEachLaterFileAlone() {
    // Clearing is refused while busy, but the list can still shrink (for
    // the engine: an item that is no longer there). Remove items directly.
    auto form = NewForm();
    form->Text1->setText(dir_->path() + QLatin1Char('/'));
    form->ListView1->AddItems({"/nowhere/a.txt", "/nowhere/b.txt", "/nowhere/c.txt"});
    bool cleared = false;
    form->onYield = [&] {
      if (!cleared && form->Engine().Running()) {
        cleared = true;
        // The list is cleared directly, because Clear List is refused while the run is busy.
        form->ListView1->clear();
      }
    };
    form->PushButton2_Click();
    QCOMPARE(int(form->reports.size()), 3);
    // Items 2 and 3 give one box each, from statement 124 of PushButton2_Click, and the run still
    // reports all three and ends with "Done.".
    QCOMPARE(int(dialogs_.errorBoxes.size()), 2);  // items 2 and 3 no longer exist
    QVERIFY(dialogs_.errorBoxes[0].contains(QStringLiteral("PushButton2_Click at line 124")));
    QCOMPARE(dialogs_.MessageTexts(), QStringList({"Done."}));
  }

  void closingReleasesBothBitmaps() {
    auto form = NewForm();
    QVERIFY(form->ucCanvasSrc->DIB().Create(8, 8, 32));
    QVERIFY(form->ucCanvasTrg->DIB().Create(8, 8, 8));
    bool ended = false;
    form->SetEndProgramHandler([&] { ended = true; });
    form->show();
    QVERIFY(form->close());
    // A null handle means the form released its bitmap.
    QCOMPARE(form->ucCanvasSrc->DIB().hDIB(), std::uintptr_t(0));
    QCOMPARE(form->ucCanvasTrg->DIB().hDIB(), std::uintptr_t(0));
    QVERIFY(!ended);  // not busy: the event loop ends with the last window
  }

  void closingDuringARunLeavesNoHalfWrittenFile() {
    const QString out = dir_->filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    auto form = NewForm();
    form->Text1->setText(out + QLatin1Char('/'));
    form->ListView1->AddItems({"/nowhere/a.txt", "/nowhere/b.txt"});
    form->show();
    bool ended = false, endedWhileBusy = false;
    // The handler records whether the program was ended while the engine was still running.
    form->SetEndProgramHandler([&] {
      ended = true;
      endedWhileBusy = form->Engine().Running();
    });
    // A result being written when the window closes, under a temporary
    // name (as where the file system has no unnamed files).
    const tv::TempFileWay way = tv::SetTempFileWayForTesting(tv::TempFileWay::Named);
    std::unique_ptr<tv::AtomicFile> pending;
    form->onYield = [&] {
      if (ended || !form->Engine().Running()) return;
      // Stands in for a result being written: four bytes under a temporary name in the output
      // folder.
      pending = std::make_unique<tv::AtomicFile>((out + QStringLiteral("/result.jpg")).toStdString());
      pending->Write("half", 4);
      QVERIFY(QFile::exists(QString::fromStdString(pending->tempPath())));
      form->close();
      // Closing the window during the run has already removed the temporary file before close
      // returns.
      QVERIFY(!QFile::exists(QString::fromStdString(pending->tempPath())));
    };
    form->PushButton2_Click();
    QVERIFY(ended);
    QVERIFY(endedWhileBusy);
    // The AtomicFile is destroyed only after the run, and the output folder must then be empty,
    // hidden files included.
    pending.reset();
    tv::SetTempFileWayForTesting(way);
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
  }
};

int main(int argc, char** argv) {
  // A private home: the desktop folder, the user-dirs file and the user's
  // settings store are never the real ones.
  QTemporaryDir home;
  // The private home is set before QApplication exists, so Qt resolves every path inside it; if it
  // cannot be set up, no test runs.
  if (!tvtest::UsePrivateHome(home)) return 1;
  QApplication app(argc, argv);
  Form1Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "form1_test.moc"
