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
#include "base/guarded_statement.h"
#include "base/limits.h"
#include "base/paths.h"
#include "app/engine/bmp_path.h"
#include "app/engine/dry_run_folder.h"
#include "app/engine/gif_path.h"
#include "jpeg/jpeg_codec.h"
#include "app/engine/parallel_batch.h"
#include "app/engine/result_check.h"
#include "app/engine/run_registry.h"
#include "imaging/dither8bpp.h"

namespace tv {
namespace {

// The error box names the window's handler that starts a run, whichever
// front end started it: users quote that text.
constexpr const char* kProcedure = "PushButton2_Click";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool InPlace(const RunChoices& choices) { return choices.saveInPlace && !choices.saveToFolder; }

bool IsOtherJpegName(const std::string& extension) {
  return extension == "jpeg" || extension == "jpe" || extension == "jfif";
}

// The type path a lower-cased extension selects ("" for none) and the
// extension of its result.
struct FileType {
  std::string type;
  std::string resultExtension;
};

FileType TypeOfExtension(const std::string& extension, bool allJpegNames) {
  if (extension == "jpg" || extension == "bmp" || extension == "gif" || extension == "png")
    return {extension, "." + extension};
  if (allJpegNames && IsOtherJpegName(extension)) return {"jpg", "." + extension};
  return {};
}

// Where, below the chosen folder, the result of a file found under a
// scanned folder goes with "keep the sub-folders": its folder's path
// relative to the scan root ("" for a file the user named, or one not
// below its root).
std::string TreeSubFolder(const std::string& source, const std::string& scanRoot) {
  std::string relative;
  if (scanRoot.empty() || !FolderBelow(scanRoot, GetFolderPart(source), relative)) return {};
  return relative;
}

// The folders of `subFolder` (below `scanRoot`) with the modes the source
// tree's folders have, for making them below the chosen folder.
std::vector<std::pair<std::string, mode_t>> SubFolderModes(const std::string& scanRoot, const std::string& subFolder) {
  std::vector<std::pair<std::string, mode_t>> parts;
  std::string path = scanRoot;
  if (!path.empty() && path.back() != kSep) path.push_back(kSep);
  std::size_t start = 0;
  while (start < subFolder.size()) {
    std::size_t end = subFolder.find(kSep, start);
    if (end == std::string::npos) end = subFolder.size();
    const std::string part = subFolder.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    path += part + kSep;
    struct stat st {};
    const mode_t mode = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? st.st_mode & 07777 : 0755;
    parts.emplace_back(part, mode);
  }
  return parts;
}

std::string JpegNamesSkipText(const std::string& extension, const std::string& choice) {
  return "not a jpg, bmp, gif or png file (." + extension + " files are reduced with " + choice + ")";
}

// A link to a folder that a folder scan met: its tree is not searched.
bool IsLinkToFolder(const std::string& path) {
  struct stat link {};
  struct stat target {};
  return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::stat(path.c_str(), &target) == 0 &&
         S_ISDIR(target.st_mode);
}

// One run over the list: numbered statements, each guarded. An error shows
// the common error box with the statement's number; the caller decides
// whether the run goes on with the next statement or the next file.
class ListRun {
 public:
  ListRun(FrontEnd& ui, const ItemList& list, const EngineOptions& options) : ui_(ui), list_(list), options_(options) {}

  // workers > 1: the files are shared out among that many threads (see
  // ParallelLoop); the statements before and after the loop run once.
  void Execute(bool& busy, int workers = 1);

 private:
  template <typename F>
  bool Statement(int line, F&& body) {
    ErrorBoxInfo where;
    where.procedure = kProcedure;
    return RunGuardedStatement(where, line, std::forward<F>(body), [&](const ErrorBoxInfo& info) { Report(info); });
  }

  void Report(const ErrorBoxInfo& info) {
    ui_.ShowErrorBox(info);
    if (report_) {
      report_->status = FileStatus::Failed;
      if (report_->message.empty()) report_->message = info.description;
    }
  }

  void FileFailed(const std::string& message) {
    if (report_) {
      report_->status = FileStatus::Failed;
      if (report_->message.empty()) report_->message = message;
    }
  }

  void ProcessItem(std::int32_t index, std::int32_t count);
  void NoteListedFiles(std::int32_t count);
  void OpenSource(const std::string& scanRoot);
  std::optional<struct stat> WrittenOutput() const;
  void ReportNotDone(std::int32_t index);
  void SettleResult(FileReport& report, ResultCheck& check, const RunChoices& choices);
  void ParallelLoop(std::int32_t count, int workers);
  bool FormOutput(int line, const std::string& typeExtension, ResultCheck& check);
  void RunJpeg();
  void RunBmp();
  void RunGif();
  void RunPng(std::int32_t count);

  FrontEnd& ui_;
  const ItemList& list_;
  const EngineOptions& options_;
  // What this run has read and written; the workers of a parallel run
  // share their parent's.
  RunRegistry ownRegistry_;
  RunRegistry* registry_ = &ownRegistry_;
  FileReport* report_ = nullptr;
  std::int32_t index_ = 0;
  // A worker of a parallel run frees the file's surfaces when the file is
  // done: nobody shows them, and they must not outlive its reservation.
  bool freeSurfacesAfterFile_ = false;
  std::string source_;
  std::string baseName_;
  std::string output_;
  // What the type path reads: the source, or in place the file its link
  // leads to (read and replaced there).
  std::string readPath_;
  // The folder whose scan found the file ("" when the user named it).
  std::string scanRoot_;
  // What was at the output path when the output was formed, so the run
  // can tell whether a result was written there.
  std::optional<FileIdentity> outputBefore_;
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
  // A dry run's scratch folders (shared by the workers) and the current
  // file's folder in it.
  std::shared_ptr<DryRunFolder> dryRun_;
  std::string dryRunFileFolder_;
};

void ListRun::Execute(bool& busy, int workers) {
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
    folderMissing = !(FolderExists(c.outputFolder) || c.saveInPlace);
  });
  if (folderMissing) {
    Statement(256, [&] { ui_.ShowMessage(kMsgFolderDoesNotExist); });
    return;
  }
  if (options_.dryRun) {
    bool made = Statement(110, [&] { dryRun_ = std::make_shared<DryRunFolder>(); });
    if (!made) return;
  }
  Statement(108, [&] { ui_.SetPointer(Pointer::Hourglass); });
  png_ = std::make_unique<PngPath>(options_.png);
  Statement(112, [&] { png_->BeginRun(ui_); });

  Statement(122, [&] { count = list_.Count(); });
  NoteListedFiles(count);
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
  // A run the user stopped says so: its list was not done.
  const bool stopped = ui_.StopRequested();
  Statement(254, [&] { ui_.ShowMessage(stopped ? kMsgStopped : kMsgDone); });
}

void ListRun::ProcessItem(std::int32_t index, std::int32_t count) {
  // What the file's decoders reserve from the memory budget shared by the
  // workers; given back when the file is done.
  FileMemory memory;
  ScopedFileAccess access;
  access_ = &access;
  opened_.reset();
  FileReport report;
  report.index = index;
  report_ = &report;
  index_ = index;
  RunChoices choices;
  std::optional<ResultCheck> check;
  source_.clear();
  baseName_.clear();
  output_.clear();
  readPath_.clear();
  scanRoot_.clear();
  outputBefore_.reset();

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
    std::string passedOver;
    if (named) {
      try {
        scanRoot_ = list_.ScanRoot(index);
        passedOver = list_.SkipReason(index);
      } catch (const std::exception&) {
      }
    }
    if (named && !passedOver.empty()) {
      report.status = FileStatus::Skipped;
      report.message = passedOver;
      named = false;
    }
    if (named && !scanRoot_.empty() && IsLinkToFolder(source_)) {
      report.status = FileStatus::Skipped;
      report.message = "a link to a folder";
      named = false;
    }
    if (named) choices = ui_.Choices();
    const FileType type = named ? TypeOfExtension(extension, choices.allJpegNames) : FileType{};
    if (!type.type.empty()) {
      OpenSource(scanRoot_);
      // One picture, one encode: a second name of a file already done
      // (a link, a hard link, the same path twice) is passed over.
      if (opened_) {
        const std::string earlier = registry_->ClaimSource(FileIdentity::Of(opened_->st), source_);
        if (!earlier.empty()) {
          report.status = FileStatus::Skipped;
          report.message = earlier;
          named = false;
        }
      }
    }
    if (named) {
      thorough_ = choices.thorough;
      thoroughKept_ = false;
      check.emplace(source_, choices.neverLarger, choices.keepTimes);
      report.bytesBefore = check->sourceBytes();
      // Every result is looked at before it replaces anything: the source
      // must not have changed while it was read (and the result options).
      ScopedCommitCheck checking(*check);
      report.type = type.type;
      if (type.type == "jpg") {
        if (FormOutput(156, type.resultExtension, *check)) RunJpeg();
      } else if (type.type == "bmp") {
        if (FormOutput(172, type.resultExtension, *check)) RunBmp();
      } else if (type.type == "gif") {
        if (FormOutput(204, type.resultExtension, *check)) RunGif();
      } else if (type.type == "png") {
        if (FormOutput(224, type.resultExtension, *check)) RunPng(count);
      } else {
        report.status = FileStatus::Skipped;
        report.message = IsOtherJpegName(extension) ? JpegNamesSkipText(extension, ui_.AllJpegNamesChoice()) : "not a jpg, bmp, gif or png file";
      }
    }
  }
  if (check && !report.type.empty()) SettleResult(report, *check, choices);
  if (dryRun_) {
    dryRun_->RemoveFileFolder(dryRunFileFolder_);
    dryRunFileFolder_.clear();
  }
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

// The list's files as they are before any work, so that no result of the
// run replaces a file the run is still to read (or has read).
void ListRun::NoteListedFiles(std::int32_t count) {
  for (std::int32_t index = 1; index <= count; ++index) {
    try {
      if (list_.SkipReason(index).empty()) registry_->NoteListed(index, list_.Item(index));
    } catch (const std::exception&) {
      // The item's own statements report it.
    }
  }
}

// The file a result (or a copy of the source) left at the output: a
// regular file there now that was not there when the output was formed.
// Every write puts a new file in place, so a file left as it was keeps its
// identity. Nothing when nothing was written.
std::optional<struct stat> ListRun::WrittenOutput() const {
  struct stat st {};
  if (output_.empty() || !file_access::ResultStatus(output_, st) || !S_ISREG(st.st_mode) ||
      (outputBefore_ && FileIdentity::Of(st) == *outputBefore_))
    return std::nullopt;
  return st;
}

// What the file's result became: reduced, same size, larger, or kept (a
// result that was not smaller, with never-larger). A kept file with a
// chosen folder still gets its source's bytes at the output name. The
// report names an output only where something was written (or, kept in
// place, the source that holds the result).
void ListRun::SettleResult(FileReport& report, ResultCheck& check, const RunChoices& choices) {
  const bool inPlace = InPlace(choices);
  if (report.status != FileStatus::NotDone && !check.sourceChanged() && check.declined() && !inPlace) {
    try {
      check.KeepSourceAt(output_);
    } catch (const Error& e) {
      FileFailed("the original could not be copied to the output (" + e.description() + ")");
    }
  }
  const std::optional<struct stat> written = WrittenOutput();
  const std::uintmax_t writtenBytes = written ? static_cast<std::uintmax_t>(written->st_size) : 0;

  if (report.status == FileStatus::NotDone) {
    // stopped: nothing to say of a result
  } else if (check.sourceChanged()) {
    report.status = FileStatus::Failed;
    report.message = "changed while being read; left as it is";
  } else if (report.status == FileStatus::Failed) {
    // the type path said why
  } else if (check.declined()) {
    report.status = FileStatus::Kept;
    report.bytesAfter = check.declinedBytes();
    report.message = "the result was not smaller; the original is kept";
  } else if (thoroughKept_) {
    report.status = FileStatus::Kept;
    report.bytesAfter = check.sourceBytes();
  } else if (written) {
    report.bytesAfter = writtenBytes;
    if (!check.sourceKnown() || writtenBytes < check.sourceBytes()) report.status = FileStatus::Reduced;
    else if (writtenBytes == check.sourceBytes()) report.status = FileStatus::SameSize;
    else report.status = FileStatus::Larger;
  } else {
    report.status = FileStatus::Failed;
    if (report.message.empty()) report.message = "no output was written";
  }

  if (written) {
    report.output = output_;
    // A failed file may still have had its source's bytes copied through.
    if (report.status == FileStatus::Failed) report.bytesAfter = writtenBytes;
    registry_->NoteWritten(FileIdentity::Of(*written), source_, inPlace);
  } else if (inPlace && report.status == FileStatus::Kept) {
    report.output = source_;
  }
}

// Opens the listed file once (see OpenListedFile) and binds it to this
// thread, so every reader of the type path reads what was opened and
// judged. A failure is kept and raised by the first reader, at the
// statement that loads the file.
void ListRun::OpenSource(const std::string& scanRoot) {
  try {
    opened_ = OpenListedFile(source_, scanRoot);
    access_->SetSource({source_, opened_->folderPath + opened_->name}, opened_);
  } catch (...) {
    opened_.reset();
    access_->SetSourceError({source_}, std::current_exception());
  }
}

void ListRun::ReportNotDone(std::int32_t index) {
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
// each worker has its own ListRun state (surfaces, GIF document, PNG work
// folder) and a front end that records what its file shows. This thread
// passes every file's messages, error boxes and report on to the real
// front end in list order, so the output reads as a single-threaded run
// would. Files that share a source or output path go to one worker in list
// order: no two threads ever write one path.
void ListRun::ParallelLoop(std::int32_t count, int workers) {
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

  std::vector<std::string> roots(items.size());
  std::vector<std::string> skipReasons(items.size());
  for (std::int32_t i = 1; i <= count; ++i) {
    try {
      roots[static_cast<std::size_t>(i - 1)] = list_.ScanRoot(i);
      skipReasons[static_cast<std::size_t>(i - 1)] = list_.SkipReason(i);
    } catch (const std::exception&) {
    }
  }

  std::vector<std::vector<std::string>> paths(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i]) continue;
    const std::string& item = *items[i];
    paths[i].push_back(item);
    // Two names of one file (a link and its target, hard links) go to one
    // worker too, so the run meets them in list order.
    if (std::string real = CanonicalPath(item); !real.empty()) paths[i].push_back(real);
    // Keys no listed path spells (grouping only needs them to be equal
    // for equal files).
    for (const FileIdentity& id : registry_->ListedIdentities(static_cast<std::int32_t>(i + 1)))
      paths[i].push_back("\n" + std::to_string(id.dev) + ":" + std::to_string(id.ino));
    try {
      const FileType type = TypeOfExtension(Lower(GetExtension(item)), choices.allJpegNames);
      if (!type.type.empty()) {
        const std::string subFolder =
            choices.keepTree && !InPlace(choices) ? TreeSubFolder(item, roots[i]) : std::string();
        paths[i].push_back(
            OutputPathFor(choices, item, StripExtension(GetFileName(item)), type.resultExtension, subFolder));
      }
    } catch (const std::exception&) {
      // The file's own statements report a name that cannot be formed.
    }
  }
  const std::vector<std::vector<std::int32_t>> groups = parallel::GroupBySharedPaths(paths);
  const int threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(workers), groups.size()));

  parallel::FinishedOutcomes outcomes;
  std::atomic<std::size_t> nextGroup{0};
  const parallel::SnapshotList snapshot(items, std::move(roots), std::move(skipReasons));
  auto work = [&] {
    parallel::WorkerFrontEnd ui(choices);
    ui.onFinished = [&](parallel::ItemOutcome outcome) { outcomes.Put(std::move(outcome)); };
    ui.stopRequested = [&] { return ui_.StopRequested(); };
    ListRun worker(ui, snapshot, options_);
    worker.registry_ = registry_;
    worker.freeSurfacesAfterFile_ = true;
    worker.dryRun_ = dryRun_;
    worker.png_ = std::make_unique<PngPath>(options_.png);
    worker.Statement(112, [&] { worker.png_->BeginRun(ui); });
    ui.Forget();  // shown once, by this run's own start
    for (std::size_t g; (g = nextGroup.fetch_add(1)) < groups.size();) {
      for (std::int32_t position : groups[g]) {
        try {
          if (ui.StopRequested()) worker.ReportNotDone(position + 1);
          else worker.ProcessItem(position + 1, count);
        } catch (...) {
          // Only a failure to record the outcome gets here; never leave the
          // reporting thread waiting for this file.
          parallel::ItemOutcome failed;
          failed.report.index = position + 1;
          failed.report.status = FileStatus::Failed;
          failed.report.message = StandardDescription(ErrorNumber::OutOfMemory);
          outcomes.Put(std::move(failed));
        }
      }
    }
    worker.Statement(240, [&] { worker.png_->EndRun(); });
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);

  for (std::int32_t done = 1; done <= count; ++done) {
    parallel::ItemOutcome outcome = outcomes.Take();
    const std::int32_t index = outcome.report.index;
    Statement(126, [&] { ui_.SetProgressValue(static_cast<double>(done) / count * 100.0); });
    if (index >= 1 && index <= count && items[static_cast<std::size_t>(index - 1)])
      Statement(128, [&] { ui_.SetProgressText("Processing: " + GetFileName(*items[static_cast<std::size_t>(index - 1)])); });
    for (const parallel::Shown& shown : outcome.shown) {
      if (shown.errorBox) ui_.ShowErrorBox(shown.box);
      else ui_.ShowMessage(shown.message);
    }
    ui_.FileFinished(outcome.report);
  }
  for (std::thread& t : pool) t.join();
}

bool ListRun::FormOutput(int line, const std::string& typeExtension, ResultCheck& check) {
  const bool formed = Statement(line, [&] {
    const RunChoices choices = ui_.Choices();
    const bool inPlace = InPlace(choices);
    const std::string subFolder = choices.keepTree && !inPlace ? TreeSubFolder(source_, scanRoot_) : std::string();
    output_ = OutputPathFor(choices, source_, baseName_, typeExtension, subFolder);
    readPath_ = source_;
    // In place through a symbolic link: the file it leads to is read and
    // replaced in its own folder, and the link stays as it was.
    if (inPlace && opened_ && opened_->throughLink && output_ == CollapseBackslashes(source_))
      readPath_ = output_ = opened_->folderPath + opened_->name;
    if (dryRun_) {
      // The result is made and measured in a folder of its own. The chosen
      // folder is only opened, so that a missing one fails as it would;
      // nothing is made in it.
      const std::string part = GetFolderPart(output_);
      try {
        if (!inPlace) OpenNamedFolder(subFolder.empty() ? part : choices.outputFolder);
        access_->SetOutputFolder(part, dryRun_->NewFileFolder(dryRunFileFolder_));
      } catch (...) {
        access_->SetOutputFolder(part, FolderHandle(), std::current_exception());
      }
    } else if (inPlace) {
      // Results go to the folder the source was opened in, whatever its
      // path leads to by now. A source that could not be opened gets none.
      FolderHandle folder;
      if (opened_) folder = FolderHandle(::fcntl(opened_->folder.fd(), F_DUPFD_CLOEXEC, 0));
      access_->SetOutputFolder(GetFolderPart(output_), std::move(folder));
    } else {
      // The chosen folder, opened once for this file; with the sub-folders
      // kept, the file's folder below it, made where missing.
      const std::string part = GetFolderPart(output_);
      try {
        FolderHandle folder = OpenNamedFolder(subFolder.empty() ? part : choices.outputFolder);
        if (!subFolder.empty()) folder = MakeFoldersBeneath(folder, SubFolderModes(scanRoot_, subFolder), part);
        access_->SetOutputFolder(part, std::move(folder));
      } catch (...) {
        access_->SetOutputFolder(part, FolderHandle(), std::current_exception());
      }
    }
  });
  if (!formed) return false;
  check.SetTarget(output_);
  // No result replaces another result of this run or a file the run reads.
  struct stat existing {};
  if (file_access::ResultStatus(output_, existing)) {
    outputBefore_ = FileIdentity::Of(existing);
    const FileIdentity sourceId = opened_ ? FileIdentity::Of(opened_->st) : FileIdentity{};
    const std::string why = registry_->WhyNotReplace(*outputBefore_, index_, sourceId, output_);
    if (!why.empty()) {
      FileFailed(why);
      output_.clear();
      return false;
    }
  }
  return true;
}

void ListRun::RunJpeg() {
  // A missing file, a folder or a file that is not a whole JPEG raises here
  // with a message saying which; nothing is encoded for it.
  const RunChoices choices = ui_.Choices();
  JpegLoadOptions how;
  how.keepMetadata = choices.keepMetadata;
  how.thorough = thorough_;
  how.quality = std::clamp(choices.quality, 1, 100);
  JpegPicture picture;
  bool loaded = Statement(158, [&] {
    if (!SourceExists(readPath_)) Raise(ErrorNumber::FileNotFound, "File not found: " + source_);
    picture = LoadJpegPicture(readPath_, how);
  });
  if (!loaded) return;
  Statement(160, [&] {
    if (thorough_) {
      report_->message = SaveThoroughJPG(picture, output_, static_cast<std::uint8_t>(how.quality)).note;
      return;
    }
    int quality = std::clamp(ui_.Choices().quality, 1, 100);
    SavePictureAsJPG(picture, output_, static_cast<std::uint8_t>(quality));
  });
}

void ListRun::RunBmp() {
  // (174 to 192) Each step's message ends the file; so does a failed load.
  Statement(174, [&] { SetDitherPaletteMode(1); });
  PathResult step;
  // A source that is gone is loaded by no name at all: the loader's
  // "File not found: " is what the error box has always said for it.
  bool ok = Statement(176, [&] { step = loadBMPImage(ui_, SourceExists(readPath_) ? readPath_ : std::string()); });
  if (!ok) return;
  if (!step.done()) {
    FileFailed(step.note);
    Statement(178, [&] { ui_.ShowMessage(step.note + source_); });
    return;
  }
  ok = Statement(182, [&] { step = reduceImageSize(ui_); });
  if (!ok) return;
  if (!step.done()) {
    FileFailed(step.note);
    Statement(184, [&] { ui_.ShowMessage(step.note + source_); });
    return;
  }
  Statement(188, [&] { step = saveBMPImage(ui_, output_); });
  if (!step.done()) {
    FileFailed(step.note);
    Statement(190, [&] { ui_.ShowMessage(step.note + source_); });
  }
}

void ListRun::RunGif() {
  bool loaded = false;
  bool ok = Statement(206, [&] {
    if (!gif_) gif_ = std::make_unique<GifPath>();
    loaded = gif_->LoadFromFile(readPath_, thorough_, ui_.Choices().keepMetadata);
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

void ListRun::RunPng(std::int32_t count) {
  PathResult result;
  PngFileChoices choices;
  choices.thorough = thorough_;
  choices.keepMetadata = ui_.Choices().keepMetadata;
  Statement(226, [&] { result = png_->ReduceFile(ui_, readPath_, output_, count, choices); });
  if (result.outcome == PathOutcome::Stopped) {
    report_->status = FileStatus::NotDone;
    report_->message = result.note;
    return;
  }
  // A file OptiPNG did not reduce may still be copied through; the report
  // must not call it reduced.
  if (!result.done()) FileFailed(result.note);
  else if (!result.note.empty()) report_->message = result.note;
}

}  // namespace

std::string OutputPathFor(const RunChoices& choices, const std::string& sourcePath, const std::string& baseName,
                          const std::string& typeExtension, const std::string& subFolder) {
  std::string folder;
  if (choices.saveToFolder || !choices.saveInPlace) {
    folder = choices.outputFolder;
    if (!subFolder.empty()) folder = folder.empty() ? subFolder : folder + kSep + subFolder;
  } else {
    folder = GetFolderPart(sourcePath);
  }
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

void ReductionEngine::Run(FrontEnd& ui, const ItemList& list) {
  if (running_) return;  // (100)
  ListRun run(ui, list, options_);
  run.Execute(running_);
}

void ReductionEngine::RunParallel(FrontEnd& ui, const ItemList& list, int workers) {
  if (running_) return;
  ListRun run(ui, list, options_);
  run.Execute(running_, workers);
}

}  // namespace tv
