// Form1: the main window. It holds the file list, the save options, the
// output folder, the JPEG quality, the progress bar and the two preview
// canvases, stores each choice the moment it changes, and drives the
// reduction engine as its front end.
#pragma once

#include <QCursor>
#include <QWidget>
#include <functional>
#include <optional>

#include "base/yield.h"
#include "app/engine/engine.h"
#include "app/engine/front_end.h"
#include "app/engine/run_totals.h"
#include "scan/folder_scan.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;

namespace tv {

class Dialogs;
class FileListView;
class ListItemMover;
class OptionsGroup;
class SettingsStore;
class ucCanvas;

inline constexpr const char* kProductTitle = "Trimvane";
inline constexpr const char* kListColumnCaption = "Image File(s)";
// The list column's width as the window was designed (docs/PLATFORM.md).
inline constexpr int kListColumnWidthPx = 467;
inline constexpr const char* kListToolTip =
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of window to reveal "
    "full names.";
inline constexpr const char* kAddFilesTitle = "Add File(s) - Hold Ctrl or Shift to select multiple files";
// The dialog's filter: the name the user sees, then the patterns written
// case-blind, since file names here are case-sensitive.
inline constexpr const char* kAddFilesFilter =
    "All Web Image Files (*.jpg;*.jpeg;*.bmp;*.gif;*.png) "
    "(*.[jJ][pP][gG] *.[jJ][pP][eE][gG] *.[bB][mM][pP] *.[gG][iI][fF] *.[pP][nN][gG])";
inline constexpr const char* kSelectFolderTitle = "Please select folder:";
// The extension box of "Add All Image File(s) In Folder" (CR as written;
// the dialogs turn it into line breaks).
inline constexpr const char* kExtensionPrompt =
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)";
// The options beyond the save options and the quality, off unless chosen.
inline constexpr const char* kNeverLargerCaption = "Keep the original where the result would be larger";
inline constexpr const char* kKeepTimesCaption = "Keep the files' dates";
inline constexpr const char* kThoroughCaption = "Thorough (smaller files, slower)";
inline constexpr const char* kKeepTreeCaption = "Keep the sub-folders";
inline constexpr const char* kAllJpegNamesCaption = "Also reduce .jpeg, .jpe and .jfif files";
inline constexpr const char* kKeepMetadataCaption = "Keep the photos' details (camera, date, author)";
inline constexpr const char* kStopCaption = "Stop";
// Told when no file manager could open the samples folder.
inline constexpr const char* kSamplesFolderIs = "No file manager could open the folder. The sample files are in:\r\r";

class Form1 : public QWidget, public FrontEnd, private Previews {
  Q_OBJECT

 public:
  // programFolder: where the optional files beside the program are looked
  // for (the cursor file, the skin file, the samples folder).
  Form1(Dialogs& dialogs, SettingsStore& settings, const QString& programFolder, EngineOptions options = {},
        QWidget* parent = nullptr);
  ~Form1() override;

  // The start-up sequence; each statement is guarded by the error box.
  void Form_Load();
  // Releases both preview bitmaps; guarded by the error box.
  void Form_QueryUnload();

  // Files and folders given to the program (its arguments, "Open with"):
  // added as a drop adds them, a folder with every file of its tree.
  // Relative paths are taken from the current folder.
  void AddPaths(const QStringList& paths);

  // What opens a folder in the desktop's file manager (the samples folder,
  // after the question); false when nothing could open it. Tests replace it.
  void SetOpenFolderHandler(std::function<bool(const QString&)> handler) { openFolder_ = std::move(handler); }

  // What ends the program when the window closes during a run. The default
  // removes half-written results and exits at once; tests replace it.
  void SetEndProgramHandler(std::function<void()> handler) { endProgram_ = std::move(handler); }

  QString ApplicationTitle() const { return applicationTitle_; }
  const ReductionEngine& Engine() const { return engine_; }
  bool HasCustomCursorFile() const { return customCursor_.has_value(); }
  bool SkinApplied() const { return skinApplied_; }

  // FrontEnd
  RunChoices Choices() override;
  void ShowMessage(const std::string& text) override;
  void ShowErrorBox(const ErrorBoxInfo& info) override;
  void SetProgressValue(double value) override;
  double ProgressValue() override { return progressValue_; }
  void SetProgressText(const std::string& text) override;
  std::string ProgressText() override { return progressText_.toStdString(); }
  std::string AllJpegNamesChoice() const override;
  void YieldToEventLoop() override;
  void SetPointer(Pointer pointer) override;
  Pointer GetPointer() override { return pointer_; }
  Previews& BmpPreviews() override { return *this; }
  // Each finished file's result goes to its row and into the total line.
  void FileFinished(const FileReport& report) override;
  bool StopRequested() override { return stopRequested_; }

  // The window's controls, named as the program's handlers know them.
  FileListView* ListView1 = nullptr;
  QGroupBox* Frame5 = nullptr;  // "Save Option"
  QRadioButton* Option1 = nullptr;
  QRadioButton* Option2 = nullptr;
  QWidget* Frame2 = nullptr;  // holds Text1 and PushButton4
  QLineEdit* Text1 = nullptr;
  QPushButton* PushButton4 = nullptr;  // "..."
  QGroupBox* Frame1 = nullptr;         // JPEG quality
  QSlider* Slider1 = nullptr;
  QLabel* Slider1Value = nullptr;
  // Choices beyond the save options and the quality, and what the last
  // run made of the list.
  OptionsGroup* FrameOptions = nullptr;
  QCheckBox* CheckNeverLarger = nullptr;
  QCheckBox* CheckKeepTimes = nullptr;
  QCheckBox* CheckThorough = nullptr;
  QCheckBox* CheckKeepTree = nullptr;
  QCheckBox* CheckAllJpegNames = nullptr;
  QCheckBox* CheckKeepMetadata = nullptr;
  QLabel* LabelTotal = nullptr;  // the total line under the list
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* PushButton1 = nullptr;  // "Add Image File(s)"
  QPushButton* PushButton3 = nullptr;  // "Add All Image File(s) In Folder"
  QPushButton* PushButton6 = nullptr;  // "Clear List"
  QPushButton* PushButton7 = nullptr;  // "Load Sample/Example Files"
  QPushButton* PushButton2 = nullptr;  // "Start Reducing"
  QPushButton* StopButton = nullptr;   // "Stop", enabled only during a run (also Esc)
  ucCanvas* ucCanvasSrc = nullptr;
  ucCanvas* ucCanvasTrg = nullptr;
  // Moves list entries by dragging (bMouseDown, MovingItem, HoverItem).
  ListItemMover* ListView1Mover = nullptr;

 public slots:
  void PushButton1_Click();  // add files by the open-file dialog
  void PushButton2_Click();  // the reduction run
  void PushButton3_Click();  // add the files of a folder
  void PushButton4_Click();  // choose the output folder
  void PushButton6_Click();  // clear the list
  void PushButton7_Click();  // load the sample files
  // Stops the run after the file in hand (a PNG file whose tool is still
  // working is abandoned); the files left show "not done".
  void StopButton_Click();
  // Double-click or Delete in the list: removes the selected item.
  void ListView1_RemoveSelected();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Enter starts a run, as the default button of a dialog would, unless a
  // button has the focus (which then is pressed).
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Previews: the BMP path works on the two canvases' surfaces.
  cDIB& DIB(Canvas canvas) override;
  void Resize(Canvas canvas) override;
  void Repaint(Canvas canvas) override;
  void CopyScrollPosition() override;

  void BuildControls();
  void SetMnemonicsAndTabOrder();
  void SaveWindowState();
  void RestoreWindowState();
  void ApplySkin();
  void OptionClicked();
  // The sample record (setting Snapshot) and the sample button's intake.
  void RecordSampleFiles();
  void LoadSampleFiles();
  // The folder scan's hooks: its error boxes are the window's.
  ScanHooks IntakeHooks();
  // Runs one numbered statement; an error shows the error box naming the
  // procedure and the number, and the caller goes on.
  template <typename F>
  bool Guarded(const char* procedure, int line, F&& body);

  Dialogs& dialogs_;
  SettingsStore& settings_;
  QString programFolder_;
  ReductionEngine engine_;
  ScopedYieldHandler yieldHandler_;
  std::function<void()> endProgram_;
  std::function<bool(const QString&)> openFolder_;
  bool closed_ = false;  // the window was closed: long intake work stops
  QString applicationTitle_;
  Pointer pointer_ = Pointer::Default;
  std::optional<QCursor> customCursor_;
  bool skinApplied_ = false;
  bool stopRequested_ = false;
  RunTotals totals_;  // of the files the current or last run finished
  double progressValue_ = 0;
  QString progressText_;
};

// The samples folder beside the program (or in the installed data folder).
QString SamplesFolder(const QString& programFolder);

}  // namespace tv
