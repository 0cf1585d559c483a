// What the reduction engine needs from a front end (the window or the
// console): the user's choices, messages, the common error box, progress,
// the pointer, the event loop, and the two preview surfaces of the BMP path.
#pragma once

#include <cstdint>
#include <string>

#include "base/error_box.h"
#include "imaging/dib.h"
#include "process/process_runner.h"

namespace tv {

// The progress bar's caption when it shows no file.
inline constexpr const char* kProgressIdleText = "Progress Bar";

// Mouse pointer values: default, hourglass (busy), custom hand.
enum class Pointer : int { Default = 0, Hourglass = 11, Custom = 99 };

// The user's choices, read anew at each use during a run.
struct RunChoices {
  bool saveToFolder = true;  // "Save results to this folder:" (the window's Option1)
  bool saveInPlace = false;  // "Save results in folder of original file" (Option2)
  std::string outputFolder;  // the chosen output folder (Text1)
  int quality = 75;      // JPEG quality, 1..100
  // Off unless asked for: a result not smaller than its source is not kept
  // (the source's bytes go to a chosen folder; in place nothing changes).
  bool neverLarger = false;
  // Off unless asked for: a result gets its source's modification time.
  bool keepTimes = false;
  // Off unless asked for: GIF files are planned anew from what they show
  // and written only when the result shows the same animation (else the
  // standard result); where nothing is smaller the source's bytes are
  // written (reported kept).
  bool thorough = false;
  // Off unless asked for: the result of a file found under a scanned
  // folder goes to the same relative folder under the chosen folder
  // (made as needed); files the user named go to the top.
  bool keepTree = false;
  // Off unless asked for: files named .jpeg, .jpe and .jfif (any letter
  // case) are JPEG files as .jpg files are; the result keeps the source's
  // own extension in lower case.
  bool allJpegNames = false;
  // Off unless asked for: results keep their sources' descriptive details
  // (JPEG: EXIF with orientation 1 and no thumbnail, XMP, IPTC, comments;
  // PNG: text, time and eXIf chunks; GIF: comments and XMP blocks).
  bool keepMetadata = false;
};

// The file list as the run sees it: 1-based, read item by item. The list
// may change during a run (the window keeps its event loop alive).
class ItemList {
 public:
  virtual ~ItemList() = default;
  virtual std::int32_t Count() const = 0;
  // Raises SubscriptOutOfRange when the index is no longer in the list.
  virtual std::string Item(std::int32_t index) const = 0;
  // The folder (as the user gave it) whose scan found the item; empty for
  // a file the user named. Below it no link is followed to reach the file.
  virtual std::string ScanRoot(std::int32_t) const { return {}; }
  // Why a folder scan passed over the item (a hidden file, not a regular
  // file, ...); empty for an item the run is to look at. The run reports
  // such an item skipped with this reason and does not touch it.
  virtual std::string SkipReason(std::int32_t) const { return {}; }
};

// The two preview surfaces of the BMP path: the source picture and the
// reduced one. The window shows them; the console keeps them unseen.
enum class Canvas { Source, Target };

class Previews {
 public:
  virtual ~Previews() = default;
  virtual cDIB& DIB(Canvas canvas) = 0;
  virtual void Resize(Canvas) {}
  virtual void Repaint(Canvas) {}
  // Gives the target preview the source preview's scroll position.
  virtual void CopyScrollPosition() {}
};

class OwnedPreviews : public Previews {
 public:
  cDIB& DIB(Canvas canvas) override { return canvas == Canvas::Source ? source_ : target_; }

 private:
  cDIB source_;
  cDIB target_;
};

// Reduced: written and smaller than the source. SameSize: written and
// exactly the source's size. Larger: written and larger. Kept: the result
// was not smaller, so the source was kept (never larger). NotDone: the run
// was stopped before the file was done.
enum class FileStatus { Reduced, Skipped, Failed, Kept, Larger, NotDone, SameSize };

// What became of one list item; the console prints it, the window shows it
// in the file's row.
struct FileReport {
  std::int32_t index = 0;      // 1-based list position
  std::string source;          // list item text
  std::string type;            // "jpg", "bmp", "gif", "png", or "" when skipped
  std::string output;          // the path written ("" when nothing was
                               // written); for a file kept in place, the
                               // source, which holds the result
  std::uintmax_t bytesBefore = 0;
  // The size of what was written (the source's size for a copy of the
  // source); for Kept, the size of the result that was not kept.
  std::uintmax_t bytesAfter = 0;
  FileStatus status = FileStatus::Skipped;
  std::string message;         // why it failed or was skipped
};

class FrontEnd : public WaitView {
 public:
  virtual RunChoices Choices() = 0;
  // A plain message box (caption: the application title).
  virtual void ShowMessage(const std::string& text) = 0;
  // The common error box.
  virtual void ShowErrorBox(const ErrorBoxInfo& info) = 0;
  virtual double ProgressValue() = 0;
  virtual std::string ProgressText() = 0;
  std::string IdleProgressText() const override { return kProgressIdleText; }
  virtual void SetPointer(Pointer pointer) = 0;
  virtual Pointer GetPointer() = 0;
  virtual Previews& BmpPreviews() = 0;
  // Called once per list item when its work is over.
  virtual void FileFinished(const FileReport&) {}
  // Asked between files by the run (and by the PNG path between its
  // tools): true ends the run there; the files left are reported NotDone.
  // RunParallel asks it from its worker threads.
  virtual bool StopRequested() { return false; }
  // How this front end names the choice that makes .jpeg, .jpe and .jfif
  // files JPEG files, for the reason such a file is skipped without it.
  virtual std::string AllJpegNamesChoice() const { return "--all-jpeg-names"; }
};

}  // namespace tv
