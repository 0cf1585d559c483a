// The intake as the window drives it: the add-all button with its
// extension box and folder dialog, the output-folder button, drops on the
// list, moving entries, and the sample files. Dialogs are answered by
// FakeDialogs; settings live in a private INI file.
#include <gtest/gtest.h>

#include "qt_print.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "app/gui/form1.h"
#include "app/gui/settings_store.h"
#include "app/gui/gui_test_support.h"
#include "filelist/file_list_view.h"
#include "filelist/list_mover.h"
#include "scan/sample_files.h"
#include "scan/scramble.h"
#include "filelist/snapshot_setting.h"

namespace tv {
namespace {

// Each test gets a temporary directory holding a program folder and its own INI file. NewForm
// builds a Form1 over the fake dialogs and that store, and Stored reads raw INI values to check
// what the window saved.
class WindowIntake : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The program folder must exist before a form is built, because the Samples folder is looked
    // up under it.
    QDir().mkpath(ProgramFolder());
    store_ = std::make_unique<SettingsStore>(dir_.filePath(QStringLiteral("settings.ini")));
  }
  QString ProgramFolder() const { return dir_.filePath(QStringLiteral("program")); }
  QString SamplesFolder() const { return ProgramFolder() + QStringLiteral("/Samples"); }
  QString Path(const QString& rel) const { return dir_.filePath(rel); }
  void File(const QString& rel) {
    QDir().mkpath(QFileInfo(Path(rel)).absolutePath());
    ASSERT_TRUE(tvtest::WriteBytes(Path(rel), "x"));
  }
  std::unique_ptr<Form1> NewForm() {
    auto form = std::make_unique<Form1>(dialogs_, *store_, ProgramFolder());
    // Replaces the end-program action with a no-op.
    form->SetEndProgramHandler([] {});
    // Records each folder asked to be opened and answers with the current fileManager_, which lets
    // a test switch the result after the form exists.
    form->SetOpenFolderHandler([this](const QString& folder) {
      opened_ << folder;
      return fileManager_;
    });
    // Runs the load step as the window would; the sample-record tests depend on what it stores.
    form->Form_Load();
    return form;
  }
  QString Stored(const QString& key) const {
    QSettings raw(dir_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    // The store keeps its keys under the "Trimvane" group.
    return raw.value(QStringLiteral("Trimvane/") + key).toString();
  }

  QTemporaryDir dir_;
  std::unique_ptr<SettingsStore> store_;
  tvtest::FakeDialogs dialogs_;
  QStringList opened_;
  bool fileManager_ = true;  // whether opening a folder works
};

// ---- "Add All Image File(s) In Folder" ----------------------------------------

TEST_F(WindowIntake, AddAllAsksForTheExtensionThenTheFolderAndAddsTheTree) {
  File("pics/b.jpg");
  File("pics/a.JPG");
  File("pics/c.jpeg");
  File("pics/~lock.jpg");
  File("pics/sub/d.jpg");
  File("pics/sub/deeper/e.Jpg");
  File("pics/.cache/f.jpg");
  auto form = NewForm();
  dialogs_.inputAnswers = {QStringLiteral("jpg")};
  dialogs_.folderAnswers = {Path("pics")};
  form->PushButton3_Click();
  const QString p = Path("pics");
  // c.jpeg, the tilde file and the hidden folder's file are all left out; the files are in walk
  // order.
  EXPECT_EQ(form->ListView1->Items(),
            (QStringList{p + "/a.JPG", p + "/b.jpg", p + "/sub/d.jpg", p + "/sub/deeper/e.Jpg"}));
  // Each file keeps the folder it was found under: the run reaches it
  // from there without following links.
  for (int i = 1; i <= form->ListView1->Count(); ++i) EXPECT_EQ(form->ListView1->ItemScanRoot(i), p);
  // Both the typed extension and the chosen folder are saved.
  EXPECT_EQ(Stored(QStringLiteral("Extension")), QStringLiteral("jpg"));
  EXPECT_EQ(Stored(QStringLiteral("LastFolder")), p);
  EXPECT_EQ(dialogs_.lastFolderTitle, QStringLiteral("Please select folder:"));
  EXPECT_EQ(form->GetPointer(), Pointer::Default);
  EXPECT_TRUE(dialogs_.errorBoxes.empty());

  // The next time, "*" adds every file (duplicates allowed), and the dialog
  // starts at the last folder.
  dialogs_.inputAnswers = {QStringLiteral("*")};
  // With "*", the sub folder adds d.jpg and e.Jpg again, giving 4 + 2 = 6 entries.
  dialogs_.folderAnswers = {p + "/sub"};
  form->PushButton3_Click();
  EXPECT_EQ(dialogs_.lastFolderStart, p);
  EXPECT_EQ(form->ListView1->Count(), 6);
  // Item 5 is the first of the two new entries.
  EXPECT_EQ(form->ListView1->ItemText(5), p + "/sub/d.jpg");
}

TEST_F(WindowIntake, CancellingTheExtensionBoxOrTheFolderDialogStops) {
  File("pics/a.jpg");
  auto form = NewForm();
  // The answers are used in order: a null QString stands for Cancel, an empty string for OK on an
  // empty box, and "png" for the third press.
  dialogs_.inputAnswers = {QString(), QStringLiteral(""), QStringLiteral("png")};  // cancelled, empty
  dialogs_.folderAnswers = {Path("pics"), Path("pics")};
  form->PushButton3_Click();  // cancelled
  form->PushButton3_Click();  // confirmed empty
  EXPECT_EQ(Stored(QStringLiteral("Extension")), QString());
  // Both folder answers remain, showing that the first two presses stopped before the folder
  // dialog.
  EXPECT_EQ(dialogs_.folderAnswers.size(), 2u);  // the folder dialog never showed
  dialogs_.folderAnswers = {QString()};
  // The extension is saved even though the folder dialog is then cancelled.
  form->PushButton3_Click();  // folder dialog cancelled: the extension is kept
  EXPECT_EQ(Stored(QStringLiteral("Extension")), QStringLiteral("png"));
  EXPECT_EQ(Stored(QStringLiteral("LastFolder")), QString());
  EXPECT_EQ(form->ListView1->Count(), 0);
}

TEST_F(WindowIntake, TheScanShowsTheHourglassKeepsTheWindowAliveAndRefusesClearing) {
  for (int i = 0; i < 30; ++i) File(QStringLiteral("tree/d%1/f.gif").arg(i));
  auto form = NewForm();
  form->ListView1->AddItem(QStringLiteral("/already/listed.jpg"));
  form->ListView1->SelectIndex(1);
  Pointer seen = Pointer::Default;
  int countWhenCleared = -1;
  // Runs from the event loop while the scan yields to it.
  QTimer::singleShot(0, form.get(), [&] {
    seen = form->GetPointer();
    QTest::mouseClick(form->PushButton6, Qt::LeftButton);  // "Clear List": refused
    QTest::keyClick(form->ListView1, Qt::Key_Delete);      // refused too
    countWhenCleared = form->ListView1->Count();
  });
  dialogs_.inputAnswers = {QStringLiteral("gif")};
  dialogs_.folderAnswers = {Path("tree")};
  form->PushButton3_Click();
  EXPECT_EQ(seen, Pointer::Hourglass);
  // The entry added earlier survives both clear attempts.
  EXPECT_GE(countWhenCleared, 1);
  // The count is 1 earlier entry plus 30 found files.
  EXPECT_EQ(form->ListView1->Count(), 31);
  EXPECT_EQ(form->ListView1->ItemText(1), QStringLiteral("/already/listed.jpg"));
  EXPECT_EQ(form->GetPointer(), Pointer::Default);
}

TEST_F(WindowIntake, ClosingTheWindowStopsTheScan) {
  // Folder names are zero-padded ("d00" to "d39").
  for (int i = 0; i < 40; ++i) File(QStringLiteral("tree/d%1/f.gif").arg(i, 2, 10, QLatin1Char('0')));
  auto form = NewForm();
  form->show();
  // The close request arrives during the scan and must end it before all 40 files are added.
  QTimer::singleShot(0, form.get(), [&] { form->close(); });
  dialogs_.inputAnswers = {QStringLiteral("*")};
  dialogs_.folderAnswers = {Path("tree")};
  form->PushButton3_Click();
  EXPECT_LT(form->ListView1->Count(), 40);
}

TEST_F(WindowIntake, TheInputBoxShowsThePromptAndTheStoredExtension) {
  class Recording : public tvtest::FakeDialogs {
   public:
    QString caption, prompt, defaultText;
    // Captures the arguments and returns nullopt, like Cancel, so no folder dialog follows.
    std::optional<QString> InputText(QWidget*, const QString& c, const QString& p, const QString& d) override {
      caption = c;
      prompt = p;
      defaultText = d;
      return std::nullopt;
    }
  } dialogs;
  // The stored extension should become the box's default text.
  store_->SaveSetting(QStringLiteral("Extension"), QStringLiteral("bmp"));
  Form1 form(dialogs, *store_, ProgramFolder());
  form.Form_Load();
  form.PushButton3_Click();
  EXPECT_EQ(dialogs.caption, form.ApplicationTitle());
  EXPECT_EQ(dialogs.prompt, QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                                           "files, doc for all doc files, etc.)"));
  EXPECT_EQ(dialogs.defaultText, QStringLiteral("bmp"));
}

// ---- the output folder ("...") -------------------------------------------------

TEST_F(WindowIntake, TheOutputFolderGetsATrailingSeparatorAndTheRootKeepsItsOwn) {
  auto form = NewForm();
  // The first press answers with the filesystem root, the second with a normal folder.
  dialogs_.folderAnswers = {QStringLiteral("/"), Path("out")};
  form->PushButton4_Click();
  // The root already ends in '/' and is not given a second one.
  EXPECT_EQ(form->Text1->text(), QStringLiteral("/"));
  // The output dialog's last folder is stored under a separate key.
  EXPECT_EQ(Stored(QStringLiteral("LastFolderDot")), QStringLiteral("/"));
  form->PushButton4_Click();
  EXPECT_EQ(dialogs_.lastFolderStart, QStringLiteral("/"));
  // A normal folder gets a trailing separator, which is saved under the text box's key.
  EXPECT_EQ(form->Text1->text(), Path("out") + "/");
  EXPECT_EQ(Stored(QStringLiteral("Text1")), Path("out") + "/");
}

// ---- drops and moves on the window's list ---------------------------------------

void DropOn(FileListView* list, const QList<QUrl>& urls, bool* accepted = nullptr) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at = list->viewport()->rect().center();
  // A drag-enter is sent first, as in a real drag, and then the drop at the viewport's centre.
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &drop);
  // Reports whether the list accepted the drop.
  if (accepted) *accepted = drop.isAccepted();
}

TEST_F(WindowIntake, DroppedFilesAndFoldersGoIntoTheList) {
  File("drop/x.png");
  File("drop/in/y.bmp");
  File("loose.gif");
  auto form = NewForm();
  form->show();
  bool accepted = false;
  DropOn(form->ListView1, {QUrl::fromLocalFile(Path("loose.gif")), QUrl::fromLocalFile(Path("drop"))}, &accepted);
  EXPECT_TRUE(accepted);
  // The dropped file is added as it is; the dropped folder adds every file in its tree, whatever
  // the extension, its own files before those of sub-folders.
  EXPECT_EQ(form->ListView1->Items(),
            (QStringList{Path("loose.gif"), Path("drop/x.png"), Path("drop/in/y.bmp")}));
  EXPECT_EQ(form->GetPointer(), Pointer::Default);  // dropping shows no hourglass
}

TEST_F(WindowIntake, DraggingAnEntryMovesItsPathAndItsTooltip) {
  auto form = NewForm();
  form->show();
  FileListView* list = form->ListView1;
  list->AddItems({"/a.jpg", "/b.jpg", "/c.jpg"});
  auto at = [&](int row) { return list->visualItemRect(list->topLevelItem(row)).center(); };
  // Pressing on row 0 and passing over rows 1 and 2 carries "a" down two places.
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at(0));
  QTest::mouseMove(list->viewport(), at(1));
  QTest::mouseMove(list->viewport(), at(2));
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at(2));
  EXPECT_EQ(list->Items(), (QStringList{"/b.jpg", "/c.jpg", "/a.jpg"}));
  // The tooltip still holds the path of the moved entry.
  EXPECT_EQ(list->topLevelItem(2)->toolTip(0), QStringLiteral("/a.jpg"));
  // SelectedIndex is 1-based, so 3 is the last row, where "a" ended up.
  EXPECT_EQ(list->SelectedIndex(), 3);
  // No drag.ico beside this program: the click went on with the default.
  EXPECT_FALSE(form->ListView1Mover->DragCursorLoaded());
}

// ---- the sample files ------------------------------------------------------------

TEST_F(WindowIntake, TheFirstStartRecordsTheSamplesAndTheButtonAddsThemOnce) {
  File("program/Samples/one.jpg");
  File("program/Samples/two.gif");
  auto form = NewForm();
  const QString samples = SamplesFolder();
  // The first Form_Load stores a scrambled record; unscrambled, it lists the sample paths in name
  // order, joined by '|'.
  EXPECT_EQ(UnscrambleText(SnapshotFromSetting(Stored(QStringLiteral("Snapshot"))), kSnapshotKey),
            (samples + "/one.jpg|" + samples + "/two.gif").toStdString());
  // two.gif is already listed, so the button must not add it again.
  form->ListView1->AddItem(samples + "/two.gif");
  // A file copied in later is never loaded by the button.
  File("program/Samples/three.png");

  // The answers are used in order: No for the first press, Yes for the second.
  dialogs_.yesNoAnswers = {false, true};
  form->PushButton7_Click();
  // Only one.jpg is added; three.png is not in the record.
  EXPECT_EQ(form->ListView1->Items(), (QStringList{samples + "/two.gif", samples + "/one.jpg"}));
  EXPECT_TRUE(opened_.isEmpty());  // "No" opens nothing
  form->PushButton7_Click();       // the second press adds nothing, still asks
  EXPECT_EQ(form->ListView1->Count(), 2);
  EXPECT_TRUE(dialogs_.yesNoAnswers.empty());
  // Yes opens the Samples folder once.
  EXPECT_EQ(opened_, QStringList{samples});
  EXPECT_TRUE(dialogs_.errorBoxes.empty());

  // The record is made once: a later start leaves it alone.
  const QString snapshot = Stored(QStringLiteral("Snapshot"));
  // Building a second form runs Form_Load again.
  auto again = NewForm();
  EXPECT_EQ(Stored(QStringLiteral("Snapshot")), snapshot);
}

TEST_F(WindowIntake, WithoutAFileManagerTheUserIsToldWhereTheSamplesAre) {
  File("program/Samples/one.jpg");
  auto form = NewForm();
  // The form already exists; the handler reads this member only when it is called.
  fileManager_ = false;
  dialogs_.yesNoAnswers = {true};
  form->PushButton7_Click();
  EXPECT_EQ(opened_, QStringList{SamplesFolder()});
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].caption, QStringLiteral("Trimvane"));
  // The message ends with two carriage returns and the folder's path.
  EXPECT_TRUE(dialogs_.messages[0].text.endsWith(QStringLiteral("\r\r") + SamplesFolder()))
      << dialogs_.messages[0].text.toStdString();
  EXPECT_TRUE(dialogs_.errorBoxes.empty());
  // With a file manager nothing more is said.
  fileManager_ = true;
  dialogs_.yesNoAnswers = {true};
  form->PushButton7_Click();
  // No new message is added.
  EXPECT_EQ(dialogs_.messages.size(), 1u);
}

TEST_F(WindowIntake, AMissingSamplesFolderRecordsNothingAndTheButtonStillAsks) {
  auto form = NewForm();
  // With no Samples folder, nothing is stored.
  EXPECT_EQ(Stored(QStringLiteral("Snapshot")), QString());
  dialogs_.yesNoAnswers = {false};
  form->PushButton7_Click();
  EXPECT_EQ(form->ListView1->Count(), 0);
  // The yes/no question is still asked, and answered.
  EXPECT_TRUE(dialogs_.yesNoAnswers.empty());
  EXPECT_TRUE(dialogs_.errorBoxes.empty());
  // The folder appears: the next start records it.
  File("program/Samples/late.bmp");
  auto later = NewForm();
  dialogs_.yesNoAnswers = {false};
  later->PushButton7_Click();
  // The record made at the later start lets the button add the late file.
  EXPECT_EQ(later->ListView1->Items(), QStringList{SamplesFolder() + "/late.bmp"});
}

TEST_F(WindowIntake, AGarbageSnapshotAddsNothing) {
  File("program/Samples/one.jpg");
  // The cases are unscrambled text, text with controls and separators, and a correctly scrambled
  // list whose entries are a system folder and a relative name.
  for (const QString& garbage : {QStringLiteral("not scrambled at all"), QStringLiteral("日本語 ✓ \x01|||"),
                                 SnapshotToSetting(ScrambleText("/etc|relative.jpg|", kSnapshotKey))}) {
    store_->SaveSetting(QStringLiteral("Snapshot"), garbage);
    auto form = NewForm();
    dialogs_.yesNoAnswers = {false};
    form->PushButton7_Click();
    // None of these records adds anything, and none shows an error box.
    EXPECT_EQ(form->ListView1->Count(), 0) << garbage.toStdString();
    EXPECT_TRUE(dialogs_.errorBoxes.empty());
  }
}

}  // namespace
}  // namespace tv
