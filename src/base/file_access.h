// Opening a listed file once and judging what was opened; writing its
// results through a folder that was opened once.
//
// The program may run as root over folders that other users can change
// while it works. A path looked at and used later may by then lead
// somewhere else (a file swapped for a link, a folder renamed and replaced
// by a link to another folder). So each listed file is opened once, and
// its kind, owner and size are read from the open file; every read of the
// file uses that descriptor, and every result of its work is created,
// renamed and removed relative to a folder descriptor held from the start.
//
// ScopedFileAccess binds one file's source and output folder to the
// calling thread; SourceFile (source_file.h) and AtomicFile
// (safe_write.h) use the binding, so the type paths keep naming files by
// path while nothing is opened by path a second time.
#pragma once

#include <sys/stat.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tv {

// An open folder (O_PATH), closed when the handle goes.
class FolderHandle {
 public:
  FolderHandle() = default;
  explicit FolderHandle(int fd) : fd_(fd) {}
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens a folder the user named; links on the way are followed, as the
// user named them. An empty path is the current folder. Raises PathNotFound
// (missing, not a folder) or PermissionDenied.
FolderHandle OpenNamedFolder(const std::string& path);

// Opens `relative` beneath `root` without following any link and without
// leaving root ("..", absolute parts). Raises PathFileAccessError naming
// `shownPath` when a link or a non-folder is met, PathNotFound when a part
// is missing.
FolderHandle OpenFolderBeneath(const FolderHandle& root, const std::string& relative, const std::string& shownPath);

// Opens the folders `parts` one below the other beneath `root`, making
// each that is missing with the mode given beside it (that mode whatever
// the umask, without set-user-ID). No part may be a link or lead
// out of root. Raises PathFileAccessError naming `shownPath` when a part
// is a link or not a folder, else the error of the failed step.
FolderHandle MakeFoldersBeneath(const FolderHandle& root, const std::vector<std::pair<std::string, mode_t>>& parts,
                                const std::string& shownPath);

// Whether `folder` lies at or below `root`, compared part by part
// (doubled separators and "." parts aside); `relative` is then the rest,
// each part followed by a separator ("" for root itself).
bool FolderBelow(const std::string& root, const std::string& folder, std::string& relative);

// A listed file, open for reading.
struct OpenedSource {
  OpenedSource() = default;
  ~OpenedSource();
  OpenedSource(const OpenedSource&) = delete;
  OpenedSource& operator=(const OpenedSource&) = delete;

  FolderHandle folder;     // the folder that holds the opened file
  std::string folderPath;  // that folder's path, ending in a separator (or empty: the current folder)
  std::string name;        // the file's name in it
  bool throughLink = false;  // the listed name was a link; folder and name are the file it leads to
  int fd = -1;             // read-only
  struct stat st {};       // of the open file: a regular file
};

// Opens a listed file without following a link planted on the way:
// - scanRoot empty (a file the user named): the path's folder is opened
//   as named; a link as the last part is followed, hop by hop, to a file
//   of the link's owner, of root or of this process's user (someone who
//   may plant a link must not get another user's file read or rewritten
//   through it).
// - scanRoot set (a file a folder scan found under that folder): the
//   folders between the root and the file are opened without following
//   links, so a folder swapped for a link after the scan leads nowhere;
//   a link as the last part is followed as above.
// The open file must be a regular file (a FIFO, a device or a folder is
// refused without being opened for reading). Raises FileNotFound,
// PermissionDenied or PathFileAccessError with a text naming `path`.
std::unique_ptr<OpenedSource> OpenListedFile(const std::string& path, const std::string& scanRoot);

// The binding of one file's work to the calling thread. While it lives:
// - a SourceFile opened on one of the source's names reads the opened
//   file (or raises the error its opening raised);
// - an AtomicFile in the output folder is made through the folder
//   descriptor given, whatever that folder's path leads to by now.
class ScopedFileAccess {
 public:
  ScopedFileAccess();
  ~ScopedFileAccess();
  ScopedFileAccess(const ScopedFileAccess&) = delete;
  ScopedFileAccess& operator=(const ScopedFileAccess&) = delete;

  // The source under every name the work uses for it.
  void SetSource(std::vector<std::string> names, std::shared_ptr<OpenedSource> source);
  // The source could not be opened: readers of these names get the error.
  void SetSourceError(std::vector<std::string> names, std::exception_ptr error);
  // The folder results go to, as GetFolderPart gives it for their paths,
  // and its open descriptor (invalid: the folder could not be opened;
  // writes there are refused with error).
  void SetOutputFolder(std::string folderPart, FolderHandle folder, std::exception_ptr error = nullptr);

  struct State;

 private:
  std::unique_ptr<State> state_;
  State* previous_;
};

namespace file_access {

// The errors of opening a listed file, with texts that name the path.
[[noreturn]] void RaiseNotRegular(const std::string& path, mode_t mode);
[[noreturn]] void RaiseOpenError(const std::string& path, int err);

// For RefuseNonRegularFile: raises the error that opening the bound source
// raised, unless it was only missing (which the reader reports itself).
void RaiseBoundSourceRefusal(const std::string& path);
// For SourceFile: a duplicate of the bound source's descriptor when `path`
// names it (the caller closes it), -1 when nothing is bound to `path`.
// Raises the stored error when the bound source could not be opened.
int DuplicateBoundSource(const std::string& path);
// True when a source is bound to `path`; st is then its status.
bool BoundSourceStatus(const std::string& path, struct stat& st);
// For AtomicFile: whether an output folder is bound to `folderPart` on this
// thread and, if so, a duplicate of its descriptor (the caller closes it).
// Raises the stored error when the bound folder could not be opened.
bool DuplicateBoundOutputFolder(const std::string& folderPart, const std::string& targetPath, int& fd);
// The status of a result (not following a link): in the bound output
// folder where one is bound for its folder, else by path. False when there
// is no such file.
bool ResultStatus(const std::string& folderPart, const std::string& name, struct stat& st);
// The same for a result's whole path.
bool ResultStatus(const std::string& path, struct stat& st);
// Whether the result path names the file `file` describes (in place, the
// source itself).
bool ResultIsFile(const std::string& path, const struct stat& file);

}  // namespace file_access

}  // namespace tv
