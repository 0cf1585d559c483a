#include "app/engine/engine.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/file_access.h"
#include "base/limits.h"
#include "base/paths.h"
#include "app/engine/bmp_path.h"
#include "app/engine/gif_path.h"
#include "app/engine/jpeg_path.h"
#include "app/engine/parallel_batch.h"
#include "app/engine/result_check.h"
#include "imaging/dither8bpp.h"

namespace tv {
namespace {

constexpr const char* kProcedure = "PushButton2_Click";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool InPlace(const RunChoices& choices) { return choices.option2 && !choices.option1; }

// The size of a result, looked at in the folder checked for the file.
std::optional<std::uintmax_t> SizeOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || !file_access::ResultStatus(GetFolderPart(path), GetFileName(path), st) || !S_ISREG(st.st_mode))
    return std::nullopt;
  return static_cast<std::uintmax_t>(st.st_size);
}

bool IsTypeExtension(const std::string& extension) {
  return extension == "jpg" || extension == "bmp" || extension == "gif" || extension == "png";
}

// A link to a folder that a folder scan met: its tree is not searched.
bool IsLinkToFolder(const std::string& path) {
  struct stat link {};
  struct stat target {};
  return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::stat(path.c_str(), &target) == 0 &&
         S_ISDIR(target.st_mode);
}

// One run of the handler: numbered statements, each guarded. An error shows
// the common error box with the statement's number; the caller decides
// whether the run goes on with the next statement or the next file.
class Run {
 public:
  Run(FrontEnd& ui, const ItemList& list, const EngineOptions& options) : ui_(ui), list_(list), options_(options) {}

  // workers > 1: the files are shared out among that many threads (see
  // ParallelLoop); the statements before and after the loop run once.
  void Execute(bool& busy, int workers = 1);

 private:
  template <typename F>
  bool Statement(int line, F&& body) {
    try {
      body();
      return true;
    } catch (const Error& e) {
      Report(line, e.description());
    } catch (const std::bad_alloc&) {
      Report(line, StandardDescription(ErrorNumber::OutOfMemory));
    } catch (const std::exception& e) {
      Report(line, e.what());
    }
    return false;
  }

  void Report(int line, const std::string& description) {
    ErrorBoxInfo info;
    info.description = description;
    info.procedure = kProcedure;
    info.line = line;
    ui_.ShowErrorBox(info);
    if (report_) {
      report_->status = FileStatus::Failed;
      if (report_->message.empty()) report_->message = description;
    }
  }

  void FileFailed(const std::string& message) {
    if (report_) {
      report_->status = FileStatus::Failed;
      if (report_->message.empty()) report_->message = message;
    }
  }

  void ProcessItem(std::int32_t index, std::int32_t count);
  void OpenSource(const std::string& scanRoot);
  void ReportNotDone(std::int32_t index);
  void SettleResult(FileReport& report, ResultCheck& check, const RunChoices& choices);
  void ParallelLoop(std::int32_t count, int workers);
  bool FormOutput(int line, const std::string& typeExtension);
  void RunJpeg();
  void RunBmp();
  void RunGif();
  void RunPng(std::int32_t count);

  FrontEnd& ui_;
  const ItemList& list_;
  const EngineOptions& options_;
  FileReport* report_ = nullptr;
  // A worker of a parallel run frees the file's surfaces when the file is
  // done: nobody shows them, and they must not outlive its reservation.
  bool freeSurfacesAfterFile_ = false;
  std::string source_;
  std::string baseName_;
  std::string output_;
  // What the type path reads: the source, or in place the file its link
  // leads to (read and replaced there).
  std::string readPath_;
  // The file's source, opened once, and the binding of its reads and
  // writes to what was opened and checked (file_access.h).
  std::shared_ptr<OpenedSource> opened_;
  ScopedFileAccess* access_ = nullptr;
  std::unique_ptr<GifPath> gif_;  // created at the first GIF file of the run
  // The file's choices as the GIF path needs them.
  bool thorough_ = false;
  // The thorough mode wrote (or, in place, left) the source's own bytes.
  bool thoroughKept_ = false;
  std::unique_ptr<PngPath> png_;
};

void Run::Execute(bool& busy, int workers) {
  // (102) Every way out after this point clears the flag (statement 260).
  busy = true;
  struct ClearBusy {
    bool& flag;
    ~ClearBusy() { flag = false; }
  } clearBusy{busy};

  std::int32_t count = 0;
  bool empty = false;
  Statement(104, [&] { empty = list_.Count() == 0; });
  if (empty) {
    Statement(258, [&] { ui_.ShowMessage(kMsgNoFilesAdded); });
    return;
  }
  bool folderMissing = false;
  Statement(106, [&] {
    RunChoices c = ui_.Choices();
    folderMissing = !(FolderExists(c.text1) || c.option2);
  });
  if (folderMissing) {
    Statement(256, [&] { ui_.ShowMessage(kMsgFolderDoesNotExist); });
    return;
  }
  Statement(108, [&] { ui_.SetPointer(Pointer::Hourglass); });
  png_ = std::make_unique<PngPath>(options_.png);
  Statement(112, [&] { png_->BeginRun(ui_); });

  Statement(122, [&] { count = list_.Count(); });
  if (workers > 1 && count > 1) ParallelLoop(count, workers);
  else {
    // A stop asked for between files ends the run there; the files left
    // are reported as not done.
    bool stopped = false;
    for (std::int32_t index = 1; index <= count; ++index) {
      stopped = stopped || ui_.StopRequested();
      if (stopped) ReportNotDone(index);
      else ProcessItem(index, count);
    }
  }

  Statement(240, [&] { png_->EndRun(); });
  Statement(244, [&] { ui_.SetPointer(Pointer::Default); });
  Statement(246, [&] { ui_.SetProgressValue(0); });
  Statement(248, [&] { ui_.SetProgressText(kProgressIdleText); });
  Statement(254, [&] { ui_.ShowMessage(kMsgDone); });
}

void Run::ProcessItem(std::int32_t index, std::int32_t count) {
  // What the file's decoders reserve from the memory budget shared by the
  // workers; given back when the file is done.
  FileMemory memory;
  ScopedFileAccess access;
  access_ = &access;
  opened_.reset();
  FileReport report;
  report.index = index;
  report_ = &report;
  RunChoices choices;
  std::optional<ResultCheck> check;
  source_.clear();
  baseName_.clear();
  output_.clear();
  readPath_.clear();

  // (124) A list item that cannot be read ends this file: nothing of an
  // earlier file is used in its place.
  bool haveItem = Statement(124, [&] { source_ = list_.Item(index); });
  report.source = source_;
  if (haveItem) {
    Statement(126, [&] { ui_.SetProgressValue(static_cast<double>(index) / count * 100.0); });
    Statement(128, [&] { ui_.SetProgressText("Processing: " + GetFileName(source_)); });
    Statement(130, [&] { ui_.YieldToEventLoop(); });
    Statement(132, [&] { ui_.SetPointer(Pointer::Hourglass); });
    bool named = Statement(142, [&] { baseName_ = StripExtension(GetFileName(source_)); });
    std::string extension;
    named = named && Statement(144, [&] { extension = Lower(GetExtension(source_)); });
    std::string scanRoot;
    std::string passedOver;
    if (named) {
      try {
        scanRoot = list_.ScanRoot(index);
        passedOver = list_.SkipReason(index);
      } catch (const std::exception&) {
      }
    }
    if (named && !passedOver.empty()) {
      report.status = FileStatus::Skipped;
      report.message = passedOver;
      named = false;
    }
    if (named && !scanRoot.empty() && IsLinkToFolder(source_)) {
      report.status = FileStatus::Skipped;
      report.message = "a link to a folder";
      named = false;
    }
    if (named && IsTypeExtension(extension)) OpenSource(scanRoot);
    if (named) {
      choices = ui_.Choices();
      thorough_ = choices.thorough;
      thoroughKept_ = false;
      check.emplace(source_, choices.neverLarger, choices.keepTimes);
      report.bytesBefore = check->sourceBytes();
      // Only a run with a result option looks at the results at all.
      std::optional<ScopedCommitCheck> checking;
      if (choices.neverLarger || choices.keepTimes) checking.emplace(*check);
      if (extension == "jpg") {
        report.type = "jpg";
        if (FormOutput(156, ".jpg")) RunJpeg();
      } else if (extension == "bmp") {
        report.type = "bmp";
        if (FormOutput(172, ".bmp")) RunBmp();
      } else if (extension == "gif") {
        report.type = "gif";
        if (FormOutput(204, ".gif")) RunGif();
      } else if (extension == "png") {
        report.type = "png";
        if (FormOutput(224, ".png")) RunPng(count);
      } else {
        report.status = FileStatus::Skipped;
        report.message = "not a jpg, bmp, gif or png file";
      }
    }
  }
  report.output = output_;
  if (check && !report.type.empty()) SettleResult(report, *check, choices);
  report_ = nullptr;
  access_ = nullptr;
  opened_.reset();
  if (freeSurfacesAfterFile_) {
    gif_.reset();
    ui_.BmpPreviews().DIB(Canvas::Source).Destroy();
    ui_.BmpPreviews().DIB(Canvas::Target).Destroy();
  }
  ui_.FileFinished(report);
}

// What the file's result became: reduced, larger, or kept (a result that
// was not smaller, with never-larger). A kept file with a chosen folder
// still gets its source's bytes at the output name.
void Run::SettleResult(FileReport& report, ResultCheck& check, const RunChoices& choices) {
  if (report.status == FileStatus::NotDone) return;
  if (check.declined()) {
    const bool inPlace = !choices.option1 && choices.option2;
    if (!inPlace) {
      try {
        check.KeepSourceAt(output_);
      } catch (const Error& e) {
        FileFailed("the original could not be copied to the output (" + e.description() + ")");
      }
    } else {
      report.output = source_;
    }
    if (report.status == FileStatus::Failed) return;
    report.status = FileStatus::Kept;
    report.bytesAfter = check.declinedBytes();
    report.message = "the result was not smaller; the original is kept";
    return;
  }
  if (report.status == FileStatus::Failed) return;
  if (thoroughKept_) {
    report.status = FileStatus::Kept;
    report.bytesAfter = check.sourceBytes();
    return;
  }
  if (auto size = SizeOf(output_)) {
    report.bytesAfter = *size;
    report.status = check.sourceKnown() && *size > check.sourceBytes() ? FileStatus::Larger : FileStatus::Reduced;
  } else {
    report.status = FileStatus::Failed;
    if (report.message.empty()) report.message = "no output was written";
  }
}

// Opens the listed file once (see OpenListedFile) and binds it to this
// thread, so every reader of the type path reads what was opened and
// judged. A failure is kept and raised by the first reader, at the
// statement that loads the file.
void Run::OpenSource(const std::string& scanRoot) {
  try {
    opened_ = OpenListedFile(source_, scanRoot);
    access_->SetSource({source_, opened_->folderPath + opened_->name}, opened_);
  } catch (...) {
    opened_.reset();
    access_->SetSourceError({source_}, std::current_exception());
  }
}

void Run::ReportNotDone(std::int32_t index) {
  FileReport report;
  report.index = index;
  try {
    report.source = list_.Item(index);
  } catch (const std::exception&) {
    // The list no longer has it; the position still says which file.
  }
  report.status = FileStatus::NotDone;
  report.message = "not done: the run was stopped";
  ui_.FileFinished(report);
}

// The files of the run on several threads. The list is read once here;
// each worker has its own Run state (surfaces, GIF document, PNG work
// folder) and a front end that records what its file shows. This thread
// passes every file's messages, error boxes and report on to the real
// front end in list order, so the output reads as a single-threaded run
// would. Files that share a source or output path go to one worker in list
// order: no two threads ever write one path.
void Run::ParallelLoop(std::int32_t count, int workers) {
  std::vector<std::optional<std::string>> items(static_cast<std::size_t>(count));
  for (std::int32_t i = 1; i <= count; ++i) {
    try {
      items[static_cast<std::size_t>(i - 1)] = list_.Item(i);
    } catch (const std::exception&) {
      // Statement 124 of that file reports it.
    }
  }
  RunChoices choices;
  Statement(106, [&] { choices = ui_.Choices(); });

  std::vector<std::vector<std::string>> paths(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i]) continue;
    paths[i].push_back(*items[i]);
    // Two names of one file (a link and its target) go to one worker too.
    if (std::string real = CanonicalPath(*items[i]); !real.empty()) paths[i].push_back(real);
    try {
      const std::string extension = Lower(GetExtension(*items[i]));
      if (IsTypeExtension(extension))
        paths[i].push_back(
            OutputPathFor(choices, *items[i], StripExtension(GetFileName(*items[i])), "." + extension));
    } catch (const std::exception&) {
      // The file's own statements report a name that cannot be formed.
    }
  }
  const std::vector<std::vector<std::int32_t>> groups = parallel::GroupBySharedPaths(paths);
  const int threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(workers), groups.size()));

  parallel::OrderedOutcomes outcomes(items.size());
  std::atomic<std::size_t> nextGroup{0};
  std::vector<std::string> roots(items.size());
  std::vector<std::string> skipReasons(items.size());
  for (std::int32_t i = 1; i <= count; ++i) {
    try {
      roots[static_cast<std::size_t>(i - 1)] = list_.ScanRoot(i);
      skipReasons[static_cast<std::size_t>(i - 1)] = list_.SkipReason(i);
    } catch (const std::exception&) {
    }
  }
  const parallel::SnapshotList snapshot(items, std::move(roots), std::move(skipReasons));
  auto work = [&] {
    parallel::WorkerFrontEnd ui(choices);
    ui.onFinished = [&](parallel::ItemOutcome outcome) {
      const auto position = static_cast<std::size_t>(outcome.report.index - 1);
      outcomes.Put(position, std::move(outcome));
    };
    Run worker(ui, snapshot, options_);
    worker.freeSurfacesAfterFile_ = true;
    worker.png_ = std::make_unique<PngPath>(options_.png);
    worker.Statement(112, [&] { worker.png_->BeginRun(ui); });
    ui.Forget();  // shown once, by this run's own start
    for (std::size_t g; (g = nextGroup.fetch_add(1)) < groups.size();) {
      for (std::int32_t position : groups[g]) {
        try {
          worker.ProcessItem(position + 1, count);
        } catch (...) {
          // Only a failure to record the outcome gets here; never leave the
          // reporting thread waiting for this file.
          parallel::ItemOutcome failed;
          failed.report.index = position + 1;
          failed.report.status = FileStatus::Failed;
          failed.report.message = StandardDescription(ErrorNumber::OutOfMemory);
          outcomes.Put(static_cast<std::size_t>(position), std::move(failed));
        }
      }
    }
    worker.Statement(240, [&] { worker.png_->EndRun(); });
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);

  for (std::int32_t index = 1; index <= count; ++index) {
    parallel::ItemOutcome outcome = outcomes.Take(static_cast<std::size_t>(index - 1));
    Statement(126, [&] { ui_.SetProgressValue(static_cast<double>(index) / count * 100.0); });
    if (items[static_cast<std::size_t>(index - 1)])
      Statement(128, [&] { ui_.SetProgressText("Processing: " + GetFileName(*items[static_cast<std::size_t>(index - 1)])); });
    for (const parallel::Shown& shown : outcome.shown) {
      if (shown.errorBox) ui_.ShowErrorBox(shown.box);
      else ui_.ShowMessage(shown.message);
    }
    ui_.FileFinished(outcome.report);
  }
  for (std::thread& t : pool) t.join();
}

bool Run::FormOutput(int line, const std::string& typeExtension) {
  return Statement(line, [&] {
    const RunChoices choices = ui_.Choices();
    output_ = OutputPathFor(choices, source_, baseName_, typeExtension);
    readPath_ = source_;
    if (InPlace(choices)) {
      // In place through a symbolic link: the file it leads to is read and
      // replaced in its own folder, and the link stays as it was.
      if (opened_ && opened_->throughLink && output_ == CollapseBackslashes(source_))
        readPath_ = output_ = opened_->folderPath + opened_->name;
      // Results go to the folder the source was opened in, whatever its
      // path leads to by now. A source that could not be opened gets none.
      FolderHandle folder;
      if (opened_) folder = FolderHandle(::fcntl(opened_->folder.fd(), F_DUPFD_CLOEXEC, 0));
      access_->SetOutputFolder(GetFolderPart(output_), std::move(folder));
    } else {
      // The chosen folder, opened once for this file.
      const std::string part = GetFolderPart(output_);
      try {
        access_->SetOutputFolder(part, OpenNamedFolder(part));
      } catch (...) {
        access_->SetOutputFolder(part, FolderHandle(), std::current_exception());
      }
    }
  });
}

void Run::RunJpeg() {
  // A missing file, a folder or a file that is not a whole JPEG raises here
  // with a message saying which; nothing is encoded for it.
  JpegPicture picture;
  bool loaded = Statement(158, [&] {
    std::string shortPath = GetShortFileName(readPath_);
    if (shortPath.empty()) Raise(ErrorNumber::FileNotFound, "File not found: " + source_);
    picture = LoadJpegPicture(shortPath);
  });
  if (!loaded) return;
  Statement(160, [&] {
    int quality = std::clamp(ui_.Choices().quality, 1, 100);
    SavePictureAsJPG(picture, output_, static_cast<std::uint8_t>(quality));
  });
}

void Run::RunBmp() {
  // (174 to 192) Each step's message ends the file; so does a failed load.
  Statement(174, [&] { SetDitherPaletteMode(1); });
  std::string message;
  bool ok = Statement(176, [&] { message = loadBMPImage(ui_, GetShortFileName(readPath_)); });
  if (!ok) return;
  if (!message.empty()) {
    FileFailed(message);
    Statement(178, [&] { ui_.ShowMessage(message + source_); });
    return;
  }
  ok = Statement(182, [&] { message = reduceImageSize(ui_); });
  if (!ok) return;
  if (!message.empty()) {
    FileFailed(message);
    Statement(184, [&] { ui_.ShowMessage(message + source_); });
    return;
  }
  Statement(188, [&] { message = saveBMPImage(ui_, output_); });
  if (!message.empty()) {
    FileFailed(message);
    Statement(190, [&] { ui_.ShowMessage(message + source_); });
  }
}

void Run::RunGif() {
  bool loaded = false;
  bool ok = Statement(206, [&] {
    if (!gif_) gif_ = std::make_unique<GifPath>();
    loaded = gif_->LoadFromFile(readPath_, thorough_);
  });
  if (!ok) return;
  if (!loaded) {
    FileFailed(kMsgErrorLoadingGif + source_);
    Statement(210, [&] { ui_.ShowMessage(kMsgErrorLoadingGif + source_); });
    return;
  }
  bool saved = false;
  if (thorough_) {
    ThoroughResult outcome;
    Statement(208, [&] { saved = gif_->SaveThorough(output_, output_ != readPath_, outcome); });
    if (saved) {
      thoroughKept_ = outcome.choice == ThoroughChoice::Source;
      report_->message = outcome.note;
    }
  } else {
    Statement(208, [&] { saved = gif_->SaveOptimized(output_); });
  }
  // The window shows nothing for a failed save; the report says it.
  if (!saved) FileFailed("the optimised GIF could not be written");
}

void Run::RunPng(std::int32_t count) {
  std::string note;
  Statement(226, [&] { note = png_->ReduceFile(ui_, readPath_, output_, count); });
  if (note == kMsgPngStopped) {
    report_->status = FileStatus::NotDone;
    report_->message = note;
    return;
  }
  // A file OptiPNG did not reduce may still be copied through; the report
  // must not call it reduced.
  if (!note.empty()) FileFailed(note);
}

}  // namespace

std::string OutputPathFor(const RunChoices& choices, const std::string& sourcePath, const std::string& baseName,
                          const std::string& typeExtension) {
  std::string folder;
  if (choices.option1 || !choices.option2) folder = choices.text1;
  else folder = GetFolderPart(sourcePath);
  // A source given without a folder (a relative name on the command line)
  // stays relative: joining "" and "/" would point at the root folder.
  const std::string output = folder.empty() ? CollapseBackslashes(baseName + typeExtension)
                                            : CollapseBackslashes(folder + kSep + baseName + typeExtension);
  // In place, "photo.JPG" gives "photo.jpg": on a case-sensitive file
  // system that is another file (maybe another picture). The result
  // replaces the source under the source's own name instead, as it does
  // where names ignore case.
  if (InPlace(choices)) {
    const std::string source = CollapseBackslashes(sourcePath);
    if (Lower(source) == Lower(output)) return source;
  }
  return output;
}

ReductionEngine::ReductionEngine(EngineOptions options) : options_(std::move(options)) {}

void ReductionEngine::PushButton2_Click(FrontEnd& ui, const ItemList& list) {
  if (bBusy_) return;  // (100)
  Run run(ui, list, options_);
  run.Execute(bBusy_);
}

void ReductionEngine::RunParallel(FrontEnd& ui, const ItemList& list, int workers) {
  if (bBusy_) return;
  Run run(ui, list, options_);
  run.Execute(bBusy_, workers);
}

}  // namespace tv
