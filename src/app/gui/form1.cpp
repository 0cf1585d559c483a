#include "app/gui/form1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>

#include "base/error.h"
#include "base/guarded_statement.h"
#include "base/paths.h"
#include "app/engine/png_path.h"
#include "process/interrupt_cleanup.h"
#include "process/process_runner.h"
#include "app/gui/cursor_file.h"
#include "app/gui/dialogs.h"
#include "app/gui/options_group.h"
#include "app/gui/result_text.h"
#include "app/gui/setting_values.h"
#include "app/gui/settings_store.h"
#include "canvas/uc_canvas.h"
#include "filelist/file_drop.h"
#include "filelist/file_list_view.h"
#include "filelist/list_mover.h"
#include "scan/sample_files.h"
#include "filelist/snapshot_setting.h"
#include "imaging/dither8bpp.h"

namespace tv {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The run reads the list item by item; an index no longer in the list
// (cleared during the run) is an error for that item only.
class ListItems : public ItemList {
 public:
  explicit ListItems(const FileListView& list) : list_(list) {}
  std::int32_t Count() const override { return list_.Count(); }
  std::string Item(std::int32_t index) const override {
    if (index < 1 || index > list_.Count()) Raise(ErrorNumber::SubscriptOutOfRange);
    return list_.ItemText(index).toStdString();
  }
  std::string ScanRoot(std::int32_t index) const override { return list_.ItemScanRoot(index).toStdString(); }

 private:
  const FileListView& list_;
};

// Closing during a run ends the program at once, as an interrupt ends the
// command line: a tool still running is stopped with everything it
// started, the PNG work folder goes, and since results are written to
// temporary files and renamed only when complete, removing the pending
// temporary files leaves no half-written output behind.
void EndProgramNow() {
  CleanUpInterruptedRun();
  std::_Exit(0);
}

// The caption with an Alt+letter mnemonic at the first `letter`; the
// caption itself (what messages quote) stays as it is elsewhere.
QString WithMnemonic(const QString& caption, QChar letter) {
  const qsizetype at = caption.indexOf(letter);
  if (at < 0) return caption;
  QString marked = caption;
  marked.insert(at, QLatin1Char('&'));
  return marked;
}

QPushButton* MakeButton(const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

QString SamplesFolder(const QString& programFolder) {
  QString folder = Q(FindSamplesFolder(programFolder.toStdString()));
  folder.chop(1);  // the trailing separator
  return folder;
}

Form1::Form1(Dialogs& dialogs, SettingsStore& settings, const QString& programFolder, EngineOptions options,
             QWidget* parent)
    : QWidget(parent),
      dialogs_(dialogs),
      settings_(settings),
      programFolder_(programFolder),
      engine_(std::move(options)),
      // Long work inside the engine (quiet deletes, tool polling) keeps the
      // window alive through this handler.
      yieldHandler_([] { QCoreApplication::processEvents(); }),
      endProgram_(EndProgramNow),
      openFolder_([](const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }),
      progressText_(QString::fromLatin1(kProgressIdleText)) {
  BuildControls();
}

Form1::~Form1() = default;

void Form1::BuildControls() {
  // The list and the buttons that fill it.
  ListView1 = new FileListView(this);
  ListView1->setToolTip(QString::fromLatin1(kListToolTip));
  ListView1->setMinimumSize(360, 160);
  // Files and folders dropped from a file manager, and moving entries.
  new FileDropHandler(
      ListView1, [this](const QString& path) { ListView1->AddItem(path); }, IntakeHooks(),
      [this](const QString& path, const QString& root) { ListView1->AddItem(path, root); });
  ListView1Mover = new ListItemMover(ListView1, Q(FindBesideProgram(programFolder_.toStdString(), "drag.ico")));
  ListView1Mover->SetBusyTest([this] { return pointer_ == Pointer::Hourglass; });
  LabelTotal = new QLabel(this);
  LabelTotal->setWordWrap(true);
  LabelTotal->setTextInteractionFlags(Qt::TextSelectableByMouse);

  PushButton1 = MakeButton(QStringLiteral("Add Image File(s)"), this);
  PushButton3 = MakeButton(QStringLiteral("Add All Image File(s) In Folder"), this);
  PushButton6 = MakeButton(QStringLiteral("Clear List"), this);
  PushButton7 = MakeButton(QStringLiteral("Load Sample/Example Files"), this);
  PushButton2 = MakeButton(QStringLiteral("Start Reducing"), this);
  PushButton2->setDefault(true);

  // The two previews: the source bitmap and the reduced one.
  ucCanvasSrc = new ucCanvas(this);
  ucCanvasTrg = new ucCanvas(this);
  for (ucCanvas* canvas : {ucCanvasSrc, ucCanvasTrg}) {
    canvas->setMinimumSize(150, 150);
    canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  ucCanvasSrc->setToolTip(QStringLiteral("Original bitmap"));
  ucCanvasTrg->setToolTip(QStringLiteral("Reduced bitmap"));

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(PushButton1);
  buttons->addWidget(PushButton3);
  buttons->addWidget(PushButton6);
  buttons->addWidget(PushButton7);
  auto* previews = new QHBoxLayout;
  previews->addWidget(ucCanvasSrc);
  previews->addWidget(ucCanvasTrg);
  buttons->addSpacing(6);
  buttons->addLayout(previews, 1);

  auto* listColumn = new QVBoxLayout;
  listColumn->addWidget(ListView1, 1);
  listColumn->addWidget(LabelTotal);
  auto* top = new QHBoxLayout;
  top->addLayout(listColumn, 1);
  top->addLayout(buttons);

  // Save options with the output folder.
  Frame5 = new QGroupBox(QStringLiteral("Save Option"), this);
  Option1 = new QRadioButton(QStringLiteral("Save results to this folder:"), Frame5);
  Option2 = new QRadioButton(QStringLiteral("Save results in folder of original file"), Frame5);
  Option1->setChecked(true);
  Frame2 = new QWidget(Frame5);
  Text1 = new QLineEdit(Frame2);
  PushButton4 = MakeButton(QStringLiteral("..."), Frame2);
  PushButton4->setToolTip(QStringLiteral("Choose the output folder"));
  PushButton4->setFixedWidth(PushButton4->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);
  auto* frame2Layout = new QHBoxLayout(Frame2);
  frame2Layout->setContentsMargins(20, 0, 0, 0);
  frame2Layout->addWidget(Text1, 1);
  frame2Layout->addWidget(PushButton4);
  auto* saveLayout = new QVBoxLayout(Frame5);
  saveLayout->addWidget(Option1);
  saveLayout->addWidget(Frame2);
  saveLayout->addWidget(Option2);

  // JPEG quality.
  Frame1 = new QGroupBox(QStringLiteral("JPG Quality (only applies to JPG image files)"), this);
  Slider1 = new QSlider(Qt::Horizontal, Frame1);
  Slider1->setRange(1, 100);
  Slider1->setValue(75);  // as designed; the stored value replaces it at start-up
  Slider1->setTickPosition(QSlider::TicksBelow);
  Slider1->setTickInterval(10);
  Slider1->setPageStep(10);
  Slider1Value = new QLabel(Frame1);
  Slider1Value->setMinimumWidth(Slider1Value->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 4);
  Slider1Value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Slider1Value->setNum(Slider1->value());
  auto* qualityLayout = new QHBoxLayout(Frame1);
  qualityLayout->addWidget(Slider1, 1);
  qualityLayout->addWidget(Slider1Value);

  auto* options = new QHBoxLayout;
  options->addWidget(Frame5, 3);
  options->addWidget(Frame1, 2);

  // The further choices, off unless chosen, in a row of their own.
  FrameOptions = new OptionsGroup(settings_, this);
  CheckNeverLarger = FrameOptions->AddOption(QString::fromLatin1(kNeverLargerCaption), QStringLiteral("NeverLarger"));
  CheckKeepTimes = FrameOptions->AddOption(QString::fromLatin1(kKeepTimesCaption), QStringLiteral("KeepTimes"));
  CheckThorough = FrameOptions->AddOption(QString::fromLatin1(kThoroughCaption), QStringLiteral("Thorough"));
  CheckKeepTree = FrameOptions->AddOption(QString::fromLatin1(kKeepTreeCaption), QStringLiteral("KeepTree"));
  CheckAllJpegNames =
      FrameOptions->AddOption(QString::fromLatin1(kAllJpegNamesCaption), QStringLiteral("AllJpegNames"));
  CheckKeepMetadata =
      FrameOptions->AddOption(QString::fromLatin1(kKeepMetadataCaption), QStringLiteral("KeepMetadata"));

  // Progress and the run.
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(true);
  ProgressBar1->setAlignment(Qt::AlignCenter);
  ProgressBar1->setFormat(progressText_);
  StopButton = MakeButton(QString::fromLatin1(kStopCaption), this);
  StopButton->setEnabled(false);
  StopButton->setToolTip(QStringLiteral("Stop the run after the file in hand (Esc)"));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(ProgressBar1, 1);
  bottom->addWidget(StopButton);
  bottom->addWidget(PushButton2);

  auto* root = new QVBoxLayout(this);
  root->addLayout(top, 1);
  root->addLayout(options);
  root->addWidget(FrameOptions);
  root->addLayout(bottom);

  // Handlers.
  connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
  connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
  connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
  connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
  connect(PushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
  connect(PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
  connect(StopButton, &QPushButton::clicked, this, &Form1::StopButton_Click);
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &Form1::StopButton_Click);
  connect(ListView1, &FileListView::removeRequested, this, &Form1::ListView1_RemoveSelected);
  // Each choice is stored the moment it changes.
  // An option is clicked when it becomes selected (clearing one is not a
  // click); by then the other one is already clear.
  connect(Option1, &QRadioButton::toggled, this, [this](bool on) { if (on) OptionClicked(); });
  connect(Option2, &QRadioButton::toggled, this, [this](bool on) { if (on) OptionClicked(); });
  connect(Slider1, &QSlider::valueChanged, this, [this](int value) {
    Slider1Value->setNum(value);
    settings_.SaveSetting(QStringLiteral("Slider1"), QString::number(value));
  });
  connect(Text1, &QLineEdit::textChanged, this,
          [this](const QString& text) { settings_.SaveSetting(QStringLiteral("Text1"), text); });

  // Pointer feedback: the hand over buttons, the default elsewhere.
  for (QWidget* w : std::initializer_list<QWidget*>{PushButton1, PushButton2, PushButton3, PushButton4, PushButton6,
                                                    PushButton7, StopButton, Frame1, Frame2, Frame5, FrameOptions,
                                                    ListView1->viewport()})
    w->installEventFilter(this);
  installEventFilter(this);

  SetMnemonicsAndTabOrder();
  resize(860, 600);
}

void Form1::SetMnemonicsAndTabOrder() {
  // Alt+letter for every button and option; no two share a letter.
  const std::pair<QAbstractButton*, char> mnemonics[] = {
      {PushButton1, 'A'},       {PushButton3, 'F'},   {PushButton6, 'C'},   {PushButton7, 'L'},
      {Option1, 'd'},           {Option2, 'r'},       {PushButton4, '.'},   {CheckNeverLarger, 'g'},
      {CheckKeepTimes, 'e'},    {CheckThorough, 'h'}, {CheckKeepTree, 'b'}, {CheckAllJpegNames, 'j'},
      {CheckKeepMetadata, 'i'}, {StopButton, 't'},    {PushButton2, 'S'},
  };
  for (const auto& [button, letter] : mnemonics) button->setText(WithMnemonic(button->text(), QLatin1Char(letter)));
  // The quality group: Alt+Q moves to its slider.
  Frame1->setTitle(WithMnemonic(Frame1->title(), QLatin1Char('Q')));

  Option1->setToolTip(QStringLiteral("Write every result to the folder below"));
  Option2->setToolTip(QStringLiteral("Write each result beside its original, replacing it"));
  Text1->setToolTip(QStringLiteral("The folder the results are written to"));
  Slider1->setToolTip(
      QStringLiteral("JPEG quality of the results: lower gives smaller files and more loss (75 suits most photos)"));
  CheckNeverLarger->setToolTip(
      QStringLiteral("Where a result would not be smaller, the original is kept (or copied to the folder)"));
  CheckKeepTimes->setToolTip(QStringLiteral("Each result gets its original's modification date"));
  CheckThorough->setToolTip(QStringLiteral(
      "GIF: animations planned anew from what they show. JPEG: the smaller of baseline and progressive coding, or the "
      "original's own data recoded without loss. PNG: OptiPNG's result deflated again with Zopfli."));
  CheckKeepTree->setToolTip(QStringLiteral("Files added from a folder keep their sub-folders below the chosen folder"));
  CheckAllJpegNames->setToolTip(QStringLiteral("Files named .jpeg, .jpe or .jfif are reduced as .jpg files are"));
  CheckKeepMetadata->setToolTip(QStringLiteral(
      "JPEG: EXIF (turned upright, no thumbnail), XMP, IPTC and comments. PNG: text, time and EXIF chunks. GIF: "
      "comments and XMP."));

  // Tab follows the window from top left to bottom right.
  const QList<QWidget*> order = {ListView1,         PushButton1,    PushButton3,   PushButton6,   PushButton7,
                                 Option1,           Text1,          PushButton4,   Option2,       Slider1,
                                 CheckNeverLarger,  CheckKeepTimes, CheckThorough, CheckKeepTree, CheckAllJpegNames,
                                 CheckKeepMetadata, StopButton,     PushButton2};
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

template <typename F>
bool Form1::Guarded(const char* procedure, int line, F&& body) {
  ErrorBoxInfo where;
  where.procedure = procedure;
  return RunGuardedStatement(where, line, std::forward<F>(body),
                             [this](const ErrorBoxInfo& info) { ShowErrorBox(info); });
}

void Form1::Form_Load() {
  constexpr const char* kProc = "Form_Load";
  Guarded(kProc, 100, [&] { ApplySkin(); });
  Guarded(kProc, 102, [&] {
    setWindowTitle(QString::fromLatin1(kProductTitle));
    setWindowIcon(QIcon(QStringLiteral(":/trimvane/trimvane.png")));
    applicationTitle_ = ShortenTitle(QString::fromLatin1(kProductTitle));
  });
  bool haveCursorFile = false;
  const QString cursorPath = Q(FindBesideProgram(programFolder_.toStdString(), "HAND-M.CUR"));
  Guarded(kProc, 104, [&] { haveCursorFile = FileExists(cursorPath.toStdString()); });
  // A cursor file that cannot be read is treated as absent.
  if (haveCursorFile) Guarded(kProc, 106, [&] { customCursor_ = LoadCursorFile(cursorPath); });
  Guarded(kProc, 108, [&] {
    if (settings_.GetSetting(QStringLiteral("Snapshot")).isEmpty()) RecordSampleFiles();
  });
  Guarded(kProc, 126, [&] {
    if (settings_.GetSetting(QStringLiteral("Snapshot")).isEmpty()) RecordSampleFiles();
  });
  Guarded(kProc, 128, [&] { ListView1->AddColumn(QString::fromLatin1(kListColumnCaption)); });
  Guarded(kProc, 130, [&] { ListView1->SetColumnWidth(kListColumnWidthPx); });
  Guarded(kProc, 132, [&] {
    const std::int32_t value = SettingToLong(settings_.GetSetting(QStringLiteral("Slider1"), QStringLiteral("75")));
    if (value < Slider1->minimum() || value > Slider1->maximum())
      throw Error(kErrInvalidPropertyValue, "Invalid property value");
    Slider1->setValue(value);
  });
  Guarded(kProc, 134, [&] {
    Text1->setText(settings_.GetSetting(QStringLiteral("Text1"), Q(GetDesktopFolder())));
  });
  Guarded(kProc, 136, [&] {
    const bool value = SettingToBool(settings_.GetSetting(QStringLiteral("Option1"), QStringLiteral("1")));
    if (value) Option1->setChecked(true);
    else if (Option1->isChecked()) {
      // An option button can be cleared on its own (both may end up clear).
      Option1->setAutoExclusive(false);
      Option1->setChecked(false);
      Option1->setAutoExclusive(true);
    }
  });
  Guarded(kProc, 138, [&] {
    const bool value = SettingToBool(settings_.GetSetting(QStringLiteral("Option2"), QStringLiteral("0")));
    if (value) Option2->setChecked(true);
    else if (Option2->isChecked()) {
      Option2->setAutoExclusive(false);
      Option2->setChecked(false);
      Option2->setAutoExclusive(true);
    }
  });
  Guarded(kProc, 140, [&] { Frame2->setEnabled(Option1->isChecked()); });
  Guarded(kProc, 146, [&] { InitDitherTables(); });
  Guarded(kProc, 148, [&] { ucCanvasSrc->SetWorkMode(1); });
  // The further options, in the order of the group.
  for (int i = 0; i < FrameOptions->OptionCount(); ++i) Guarded(kProc, 150 + 2 * i, [&] { FrameOptions->Restore(i); });
  Guarded(kProc, 180, [&] { RestoreWindowState(); });
}

void Form1::RestoreWindowState() {
  // A stored geometry that no screen shows any more is moved onto one by
  // Qt; a damaged one is ignored.
  const QByteArray geometry = QByteArray::fromBase64(settings_.GetSetting(QStringLiteral("WindowGeometry")).toLatin1());
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  bool ok = false;
  const int width = settings_.GetSetting(QStringLiteral("ResultColumnWidth")).toInt(&ok);
  if (ok) ListView1->SetResultColumnWidth(width);
}

void Form1::SaveWindowState() {
  settings_.SaveSetting(QStringLiteral("WindowGeometry"), QString::fromLatin1(saveGeometry().toBase64()));
  settings_.SaveSetting(QStringLiteral("ResultColumnWidth"), QString::number(ListView1->ResultColumnWidth()));
}

void Form1::ApplySkin() {
  // There is no skin framework here: the skin file, when present, gives the
  // window and its frames, option buttons and labels the button-face
  // colour, which is what the skin's first step does; nothing more.
  if (!FileExists(FindBesideProgram(programFolder_.toStdString(), "x/o.cjs"))) return;
  const QColor face = palette().color(QPalette::Button);
  QList<QWidget*> targets{this, Frame1, Frame2, Frame5, Option1, Option2, Slider1Value};
  for (QWidget* w : targets) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, face);
    w->setPalette(p);
    w->setAutoFillBackground(true);
  }
  skinApplied_ = true;
}

void Form1::OptionClicked() {
  settings_.SaveSetting(QStringLiteral("Option1"), BoolText(Option1->isChecked()));
  settings_.SaveSetting(QStringLiteral("Option2"), BoolText(Option2->isChecked()));
  Frame2->setEnabled(Option1->isChecked());
}

void Form1::Form_QueryUnload() {
  constexpr const char* kProc = "Form_QueryUnload";
  Guarded(kProc, 100, [&] { ucCanvasSrc->SetDIB(cDIB()); });
  Guarded(kProc, 102, [&] { ucCanvasTrg->SetDIB(cDIB()); });
}

void Form1::closeEvent(QCloseEvent* event) {
  // Nothing more runs once the window is closed: a folder scan in progress
  // stops at its next step.
  closed_ = true;
  SaveWindowState();
  Form_QueryUnload();
  event->accept();
  // Closing in the middle of a run ends the program there, leaving no
  // half-written result; otherwise the event loop ends with the last window.
  if (engine_.Running()) {
    CleanUpInterruptedRun();
    if (endProgram_) endProgram_();
  }
}

void Form1::keyPressEvent(QKeyEvent* event) {
  // Keys a child did not use come here: Enter from the list, the folder
  // box, the slider or an option starts the run; on a button it presses
  // that button, as Space does.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) button->click();
    else PushButton2->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void Form1::AddPaths(const QStringList& paths) {
  QStringList absolute;
  for (const QString& path : paths)
    if (!path.isEmpty()) absolute << (QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
  AddDroppedPaths(
      absolute, [this](const QString& path) { ListView1->AddItem(path); }, IntakeHooks(),
      [this](const QString& path, const QString& root) { ListView1->AddItem(path, root); });
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Enter || type == QEvent::Leave) {
    const bool overButton = type == QEvent::Enter && qobject_cast<QPushButton*>(watched) != nullptr;
    // The hourglass is never replaced by the hover pointers.
    if (pointer_ != Pointer::Hourglass) SetPointer(overButton ? Pointer::Custom : Pointer::Default);
  }
  return QWidget::eventFilter(watched, event);
}

// ---- FrontEnd --------------------------------------------------------------

RunChoices Form1::Choices() {
  RunChoices choices;
  choices.saveToFolder = Option1->isChecked();
  choices.saveInPlace = Option2->isChecked();
  choices.outputFolder = Text1->text().toStdString();
  choices.quality = Slider1->value();
  choices.neverLarger = CheckNeverLarger->isChecked();
  choices.keepTimes = CheckKeepTimes->isChecked();
  choices.thorough = CheckThorough->isChecked();
  choices.keepTree = CheckKeepTree->isChecked();
  choices.allJpegNames = CheckAllJpegNames->isChecked();
  choices.keepMetadata = CheckKeepMetadata->isChecked();
  return choices;
}

std::string Form1::AllJpegNamesChoice() const { return std::string("\"") + kAllJpegNamesCaption + "\""; }

void Form1::ShowMessage(const std::string& text) { dialogs_.Message(this, applicationTitle_, Q(text)); }

void Form1::ShowErrorBox(const ErrorBoxInfo& info) { dialogs_.ErrorBox(this, Q(FormatErrorBox(info))); }

void Form1::SetProgressValue(double value) {
  progressValue_ = value;
  const double shown = std::isfinite(value) ? std::clamp(value, 0.0, 100.0) : 0.0;
  ProgressBar1->setValue(static_cast<int>(std::lround(shown)));
}

void Form1::SetProgressText(const std::string& text) {
  progressText_ = Q(text);
  // The bar's format treats '%' as a placeholder; file names keep theirs.
  QString format = progressText_;
  format.replace(QLatin1Char('%'), QStringLiteral("%%"));
  ProgressBar1->setFormat(format);
}

void Form1::YieldToEventLoop() { QCoreApplication::processEvents(); }

void Form1::SetPointer(Pointer pointer) {
  // The list has a pointer of its own (the arrow, the drag cursor), which
  // would hide the busy one over the window's largest area.
  if (pointer == Pointer::Hourglass) ListView1->viewport()->setCursor(Qt::WaitCursor);
  else if (pointer_ == Pointer::Hourglass) ListView1->viewport()->unsetCursor();
  pointer_ = pointer;
  switch (pointer) {
    case Pointer::Hourglass:
      setCursor(Qt::WaitCursor);
      break;
    case Pointer::Custom:
      setCursor(customCursor_ ? *customCursor_ : QCursor(Qt::PointingHandCursor));
      break;
    case Pointer::Default:
    default:
      unsetCursor();
      break;
  }
}

// ---- Previews --------------------------------------------------------------

cDIB& Form1::DIB(Canvas canvas) { return canvas == Canvas::Source ? ucCanvasSrc->DIB() : ucCanvasTrg->DIB(); }

void Form1::Resize(Canvas canvas) { (canvas == Canvas::Source ? ucCanvasSrc : ucCanvasTrg)->Resize(); }

void Form1::Repaint(Canvas canvas) { (canvas == Canvas::Source ? ucCanvasSrc : ucCanvasTrg)->Repaint(); }

void Form1::CopyScrollPosition() {
  std::int32_t x = 0, y = 0;
  ucCanvasSrc->GetScrollPos(x, y);
  ucCanvasTrg->SetScrollPos(x, y);
}

// ---- The list --------------------------------------------------------------

void Form1::PushButton1_Click() {
  constexpr const char* kProc = "PushButton1_Click";
  QStringList chosen;
  Guarded(kProc, 100, [&] {
    chosen = dialogs_.OpenFileNames(this, QString::fromLatin1(kAddFilesTitle), QString::fromLatin1(kAddFilesFilter));
  });
  if (chosen.isEmpty()) return;  // cancelled
  if (chosen.size() == 1) {
    // One file: its path exactly as the dialog returned it.
    Guarded(kProc, 102, [&] { ListView1->AddItem(chosen.first()); });
    return;
  }
  // Several files, in the order the dialog returned them. A failure on one
  // skips that file only.
  for (const QString& path : chosen)
    Guarded(kProc, 104, [&] { ListView1->AddItem(Q(CollapseBackslashes(path.toStdString()))); });
}

void Form1::ListView1_RemoveSelected() {
  if (pointer_ == Pointer::Hourglass) return;  // busy: a run or a scan
  if (ListView1->Count() == 0) return;
  const int index = ListView1->SelectedIndex();
  if (index > 0) ListView1->RemoveItemAt(index);
}

void Form1::PushButton6_Click() {
  Guarded("PushButton6_Click", 100, [&] {
    if (pointer_ != Pointer::Hourglass) {
      ListView1->clear();
      // The last run's total went with its list.
      totals_ = RunTotals();
      LabelTotal->clear();
    }
  });
}

ScanHooks Form1::IntakeHooks() {
  ScanHooks hooks;
  hooks.showErrorBox = [this](const ErrorBoxInfo& info) { ShowErrorBox(info); };
  hooks.stopRequested = [this] { return closed_; };
  return hooks;
}

void Form1::PushButton3_Click() {
  constexpr const char* kProc = "PushButton3_Click";
  std::optional<QString> extension;
  Guarded(kProc, 100, [&] {
    extension = dialogs_.InputText(this, applicationTitle_, QString::fromLatin1(kExtensionPrompt),
                                   settings_.GetSetting(QStringLiteral("Extension"), QStringLiteral("*")));
  });
  if (!extension || extension->isEmpty()) return;
  Guarded(kProc, 102, [&] { settings_.SaveSetting(QStringLiteral("Extension"), *extension); });
  QString folder;
  Guarded(kProc, 104, [&] {
    folder = dialogs_.ExistingFolder(this, QString::fromLatin1(kSelectFolderTitle),
                                     settings_.GetSetting(QStringLiteral("LastFolder")));
  });
  if (folder.isEmpty()) return;
  Guarded(kProc, 106, [&] { settings_.SaveSetting(QStringLiteral("LastFolder"), folder); });
  Guarded(kProc, 108, [&] { SetPointer(Pointer::Hourglass); });
  // The walk reports its own steps (112 to 126) and goes on after a
  // failing file; the event loop runs between folders.
  Guarded(kProc, 110, [&] {
    ErrorBoxInfo where;
    where.procedure = kProc;
    ForEachFileInTree(folder.toStdString(), ExtensionPattern(extension->toStdString()),
                      [&](const std::string& path) { ListView1->AddItem(Q(path), folder); }, IntakeHooks(), where);
  });
  Guarded(kProc, 130, [&] { SetPointer(Pointer::Default); });
}

void Form1::PushButton4_Click() {
  constexpr const char* kProc = "PushButton4_Click";
  QString folder;
  Guarded(kProc, 100, [&] {
    folder = dialogs_.ExistingFolder(this, QString::fromLatin1(kSelectFolderTitle),
                                     settings_.GetSetting(QStringLiteral("LastFolderDot")));
  });
  if (folder.isEmpty()) return;
  Guarded(kProc, 102, [&] { settings_.SaveSetting(QStringLiteral("LastFolderDot"), folder); });
  Guarded(kProc, 104, [&] {
    Text1->setText(folder.endsWith(QLatin1Char(kSep)) ? folder : folder + QLatin1Char(kSep));
  });
}

void Form1::PushButton7_Click() { LoadSampleFiles(); }

void Form1::RecordSampleFiles() {
  const std::string snapshot = MakeSampleSnapshot(FindSamplesFolder(programFolder_.toStdString()), IntakeHooks());
  settings_.SaveSetting(QStringLiteral("Snapshot"), SnapshotToSetting(snapshot));
}

void Form1::LoadSampleFiles() {
  constexpr const char* kProc = "PushButton7_Click";
  Guarded(kProc, 100, [&] {
    // An absent setting reads as "False", which names no file.
    const std::string snapshot =
        SnapshotFromSetting(settings_.GetSetting(QStringLiteral("Snapshot"), QStringLiteral("False")));
    std::vector<std::string> listed;
    for (const QString& item : ListView1->Items()) listed.push_back(item.toStdString());
    for (const std::string& path : SampleFilesToAdd(snapshot, listed)) ListView1->AddItem(Q(path));
  });
  bool open = false;
  Guarded(kProc, 102, [&] {
    open = dialogs_.AskYesNo(this, applicationTitle_, QString::fromLatin1(kOpenSamplesQuestion));
  });
  // Without a file manager the user still learns where the samples are.
  if (open)
    Guarded(kProc, 104, [&] {
      const QString folder = SamplesFolder(programFolder_);
      if (!openFolder_(folder)) ShowMessage((QString::fromLatin1(kSamplesFolderIs) + folder).toStdString());
    });
}

// ---- The run ---------------------------------------------------------------

void Form1::PushButton2_Click() {
  // A second click while a run yields to the event loop returns at once
  // and leaves the run's results alone.
  if (engine_.Running()) return;
  stopRequested_ = false;
  AllowProcessStarts();
  totals_ = RunTotals();
  ListView1->ClearResults();
  LabelTotal->clear();
  StopButton->setEnabled(true);
  ListItems items(*ListView1);
  // Boxes shown during the run leave the window live, so Stop (or Esc)
  // can be pressed while one is open; the run stops once it is closed.
  dialogs_.SetRunGoing(true);
  engine_.Run(*this, items);
  dialogs_.SetRunGoing(false);
  StopButton->setEnabled(false);
}

void Form1::StopButton_Click() {
  if (!engine_.Running() || stopRequested_) return;
  stopRequested_ = true;
  StopButton->setEnabled(false);
  // OptiPNG may take long over a big file: it is ended, and the PNG path
  // then writes nothing for that file. No tool starts after this until the
  // next run, whichever step the file was at.
  EndProcessesAndRefuseStarts();
}

void Form1::FileFinished(const FileReport& report) {
  totals_.Add(report);
  // The row the run read the file from (rows added during the run come
  // after it); a row that no longer holds the file gets nothing.
  if (ListView1->ItemText(report.index) == Q(report.source))
    ListView1->SetResult(report.index, ResultText(report), report.status == FileStatus::Failed);
  LabelTotal->setText(TotalText(totals_));
}

}  // namespace tv
