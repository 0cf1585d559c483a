/*
 * Opens each listed file once, relative to folder descriptors, and judges its kind and owner from
 * the opened handle. Later readers and writers on the same thread then reuse those descriptors
 * instead of opening by path again. OpenListedFile opens the holding folder, either beneath a scan
 * root with no link followed or as the user named it. It walks a final link hop by hop through
 * O_PATH handles, then reopens the regular file read-only through /proc. ScopedFileAccess installs
 * a thread-local State that the file_access lookups consult: source names map to the opened
 * descriptor or a stored error, and one folder part maps to an output folder descriptor.
 */
#include "base/file_access.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
// Set only when the header exists; OpenFolderBeneath still falls back to its part-by-part walk
// when the running kernel lacks the call.
#define TV_HAVE_OPENAT2 1
#endif

#include "base/error.h"
#include "base/paths.h"

namespace tv {

// ---- errors ---------------------------------------------------------------

namespace file_access {

// Maps the file type in st_mode to the noun phrase used in refusal texts; a mode none of the tests
// match, such as a symbolic link, gets the generic phrase.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Folders get a short text of their own; any other type is named through KindOf, so a FIFO reads
// "... is a named pipe (FIFO), not a regular file; it is not read".
void RaiseNotRegular(const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) Raise(ErrorNumber::PathFileAccessError, "Path/File access error: " + path + " is a folder");
  Raise(ErrorNumber::PathFileAccessError,
        "Path/File access error: " + path + " is " + KindOf(mode) + ", not a regular file; it is not read");
}

// Sorts an errno into the program's error numbers. ENOTDIR counts as not found because a
// non-folder in the middle of the path means the file cannot be there; any errno not listed
// becomes the generic access error naming the path.
void RaiseOpenError(const std::string& path, int err) {
  if (err == ENOENT || err == ENOTDIR) Raise(ErrorNumber::FileNotFound, "File not found: " + path);
  if (err == EACCES || err == EPERM) Raise(ErrorNumber::PermissionDenied, "Permission denied: " + path);
  if (err == ENAMETOOLONG)
    Raise(ErrorNumber::PathFileAccessError, "Path/File access error: the path is too long: " + path);
  if (err == ELOOP)
    Raise(ErrorNumber::PathFileAccessError, "Path/File access error: too many levels of links: " + path);
  Raise(ErrorNumber::PathFileAccessError, "Path/File access error: " + path);
}

}  // namespace file_access

namespace {

using file_access::RaiseNotRegular;
using file_access::RaiseOpenError;

// Links followed from one listed name before giving up (the kernel's own
// limit).
constexpr int kMaxLinkHops = 40;

// The /proc name of one of this process's descriptors: opening or changing that name acts on the
// file the descriptor holds, not on whatever its old path leads to now. 64 bytes hold the prefix
// plus any int.
std::string ProcFdPath(int fd) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "/proc/self/fd/%d", fd);
  return buffer;
}

// The absolute path of an open folder, ending in a separator; empty when
// /proc cannot tell (a chroot without it).
std::string PathOfOpenFolder(int fd) {
  // One byte is held back so a 4096-byte result never fills the buffer; readlink writes no
  // terminator, so n gives the length, and failure or text that is not an absolute path yields
  // empty.
  std::array<char, 4097> buffer{};
  const ssize_t n = ::readlink(ProcFdPath(fd).c_str(), buffer.data(), buffer.size() - 1);
  if (n <= 0 || buffer[0] != '/') return {};
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  if (path.back() != kSep) path.push_back(kSep);
  return path;
}

// Reads the target of the link the O_PATH handle itself denotes (empty name). A result that fills
// the buffer may be cut short, so the buffer doubles (256, 512, ... 65536) and the read is
// repeated; on error or past 64 KiB the result is empty, which callers treat as a link leading
// nowhere.
std::string ReadLinkText(int linkFd) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(linkFd, "", text.data(), text.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      return text;
    }
    if (text.size() >= 65536) return {};
    text.resize(text.size() * 2);
  }
}

[[noreturn]] void RaiseLinkLeadsNowhere(const std::string& path) {
  Raise(ErrorNumber::FileNotFound, "File not found: " + path + " is a link that leads to no file");
}

// The parts of a path, without empty and "." parts.
std::vector<std::string> PartsOf(const std::string& path) {
  // Scanning runs while start <= size so a trailing empty part is seen and dropped; "/a//./b/"
  // gives {"a", "b"}, while ".." parts are kept as plain names.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(kSep, start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

// Whether `folder` lies at or below `root`, part by part (doubled
// separators and "." parts aside); `relative` is the rest.
bool PathBelow(const std::string& root, const std::string& folder, std::string& relative) {
  // An absolute and a relative path never count as nested. Example: root "/srv/scan", folder
  // "/srv/scan//photos/./2020" gives true with relative "photos/2020/"; folder "/srv/scanned"
  // gives false, since "scanned" differs from "scan" as a whole part.
  const bool rootAbsolute = !root.empty() && root[0] == kSep;
  const bool folderAbsolute = !folder.empty() && folder[0] == kSep;
  if (rootAbsolute != folderAbsolute) return false;
  const std::vector<std::string> rootParts = PartsOf(root);
  const std::vector<std::string> folderParts = PartsOf(folder);
  if (folderParts.size() < rootParts.size()) return false;
  for (std::size_t i = 0; i < rootParts.size(); ++i)
    if (rootParts[i] != folderParts[i]) return false;
  relative.clear();
  for (std::size_t i = rootParts.size(); i < folderParts.size(); ++i) relative += folderParts[i] + kSep;
  return true;
}

// The rule the kernel's protected_symlinks applies in shared folders: a
// link is followed only to a file its owner could change anyway.
bool LinkMayLeadTo(uid_t linkOwner, uid_t fileOwner) {
  // A link owned by root or by this process's effective user may lead to any file; a link of any
  // other user only to a file that same user owns.
  return linkOwner == fileOwner || linkOwner == 0 || linkOwner == ::geteuid();
}

}  // namespace

// ---- folders --------------------------------------------------------------

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

// Self-move is left alone; otherwise the held descriptor is closed before taking over, and the
// source is left at -1 so its destructor closes nothing.
FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// O_PATH with O_DIRECTORY fails unless the path is a folder. Every failure other than permission
// or an over-long name, ENOTDIR and ELOOP among them, is reported as PathNotFound.
FolderHandle OpenNamedFolder(const std::string& path) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM) Raise(ErrorNumber::PermissionDenied, "Permission denied: " + path);
    if (err == ENAMETOOLONG) RaiseOpenError(path, err);
    Raise(ErrorNumber::PathNotFound, "Path not found: " + path);
  }
  return FolderHandle(fd);
}

namespace {

[[noreturn]] void RaiseLinkOnTheWay(const std::string& shownPath) {
  Raise(ErrorNumber::PathFileAccessError, "Path/File access error: a folder on the way to " + shownPath +
                                              " is a link or was replaced; it is not followed");
}

#ifdef TV_HAVE_OPENAT2
// -1 with errno ENOSYS where the kernel has no openat2.
int OpenBeneath(int root, const std::string& relative) {
  // RESOLVE_BENEATH refuses absolute parts and ".." above root, and RESOLVE_NO_SYMLINKS refuses a
  // link anywhere, the last part included. EAGAIN, which the kernel may return when a rename races
  // a restricted lookup, is retried.
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
  }
}
#endif

}  // namespace

FolderHandle OpenFolderBeneath(const FolderHandle& root, const std::string& relative, const std::string& shownPath) {
  const std::string path = relative.empty() ? "." : relative;
#ifdef TV_HAVE_OPENAT2
  const int fd = OpenBeneath(root.fd(), path);
  if (fd >= 0) return FolderHandle(fd);
  // ENOSYS and EPERM fall through to the part-by-part walk. ELOOP, EXDEV and ENOTDIR are what the
  // resolve flags give for a link, an escape from root or a non-folder, and are reported as a link
  // on the way.
  if (errno != ENOSYS && errno != EPERM) {
    if (errno == ELOOP || errno == EXDEV || errno == ENOTDIR) RaiseLinkOnTheWay(shownPath);
    RaiseOpenError(shownPath, errno);
  }
#endif
  // Part by part, no part a link: the same as openat2 above.
  FolderHandle current(::fcntl(root.fd(), F_DUPFD_CLOEXEC, 0));
  // A duplicate is walked so that reassigning current never closes the caller's root.
  if (!current.valid()) RaiseOpenError(shownPath, errno);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(kSep, start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // ".." is refused outright rather than resolved, so the walk cannot climb above root.
    if (part == "..") RaiseLinkOnTheWay(shownPath);
    // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so the fstat below sees a
    // link and refuses it; a file or any other non-folder is refused the same way.
    const int next = ::openat(current.fd(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) RaiseOpenError(shownPath, errno);
    FolderHandle opened(next);
    struct stat st {};
    if (::fstat(opened.fd(), &st) != 0 || !S_ISDIR(st.st_mode)) RaiseLinkOnTheWay(shownPath);
    // The move assignment closes the previous folder's descriptor, so only the deepest one opened
    // stays open.
    current = std::move(opened);
  }
  return current;
}

FolderHandle MakeFoldersBeneath(const FolderHandle& root, const std::vector<std::pair<std::string, mode_t>>& parts,
                                const std::string& shownPath) {
  FolderHandle current(::fcntl(root.fd(), F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) RaiseOpenError(shownPath, errno);
  for (const auto& [part, mode] : parts) {
    // Each entry must be one plain name: an empty part, ".", ".." or a separator inside it could
    // leave the chain or root.
    if (part.empty() || part == "." || part == ".." || part.find(kSep) != std::string::npos)
      RaiseLinkOnTheWay(shownPath);
    // Keeps the permission, sticky and set-group-ID bits but drops set-user-ID, so 04755 becomes
    // 0755 and 02775 stays 02775. mkdirat gets only the low 0777 bits, and the chmod after it sets
    // the rest.
    const mode_t wanted = mode & (07777 & ~S_ISUID);
    const bool made = ::mkdirat(current.fd(), part.c_str(), wanted & 0777) == 0;
    // EEXIST is accepted; the open that follows then checks the existing entry and fails for a
    // link or a file.
    if (!made && errno != EEXIST) RaiseOpenError(shownPath, errno);
    // Opened without following a link: a link planted under the name, or
    // a file, is refused, not gone through.
    const int next = ::openat(current.fd(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      if (errno == ELOOP || errno == ENOTDIR) RaiseLinkOnTheWay(shownPath);
      RaiseOpenError(shownPath, errno);
    }
    FolderHandle opened(next);
    // The umask narrowed the new folder's mode; the one asked for is set
    // on the folder opened (through its handle, so never on a link).
    if (made) ::chmod(ProcFdPath(opened.fd()).c_str(), wanted);
    current = std::move(opened);
  }
  return current;
}

bool FolderBelow(const std::string& root, const std::string& folder, std::string& relative) {
  return PathBelow(root, folder, relative);
}

// ---- listed files ---------------------------------------------------------

OpenedSource::~OpenedSource() {
  if (fd >= 0) ::close(fd);
}

std::unique_ptr<OpenedSource> OpenListedFile(const std::string& path, const std::string& scanRoot) {
  // An empty path is reported as a missing file rather than opening the current folder.
  if (path.empty()) RaiseOpenError(path, ENOENT);
  auto source = std::make_unique<OpenedSource>();
  std::string folderPath = GetFolderPart(path);
  std::string name = GetFileName(path);
  // "photos/" names the folder itself: opened below as ".", found a folder.
  if (name.empty()) name = ".";

  // A file found by a scan: its folder part must lie under scanRoot by path comparison. Only the
  // root is then opened by name, and every folder between it and the file is opened without
  // following a link.
  if (!scanRoot.empty()) {
    std::string relative;
    if (!PathBelow(scanRoot, folderPath, relative))
      Raise(ErrorNumber::PathFileAccessError, "Path/File access error: " + path + " does not lie in " + scanRoot);
    const FolderHandle rootFolder = OpenNamedFolder(scanRoot);
    source->folder = OpenFolderBeneath(rootFolder, relative, path);
  } else {
    // A user-named file: every failure to open its folder except permission becomes FileNotFound
    // for the whole path, so a missing folder reads like a missing file.
    try {
      source->folder = OpenNamedFolder(folderPath);
    } catch (const Error& e) {
      if (e.number() == static_cast<int>(ErrorNumber::PermissionDenied)) throw;
      RaiseOpenError(path, ENOENT);
    }
  }

  // Owners of each link passed through, checked against the final file's owner once that file is
  // reached.
  std::vector<uid_t> linkOwners;
  // Each round opens the current name as an O_PATH handle that does not follow a link, so a link
  // is examined, not gone through. hop counts links already followed, and ENOENT or ENOTDIR after
  // one means the link's target is missing.
  for (int hop = 0;; ++hop) {
    const int handle = ::openat(source->folder.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
      if (hop > 0 && (errno == ENOENT || errno == ENOTDIR)) RaiseLinkLeadsNowhere(path);
      RaiseOpenError(path, errno);
    }
    // Destroyed at the end of every round, including the continue after a link, so each hop's
    // handle is closed before the next is opened.
    struct CloseOnExit {
      int fd;
      ~CloseOnExit() { ::close(fd); }
    } held{handle};  // the O_PATH handle, closed on every way out
    struct stat st {};
    if (::fstat(handle, &st) != 0) Raise(ErrorNumber::DeviceIoError, "Device I/O error: " + path);

    if (S_ISLNK(st.st_mode)) {
      // The first 40 links are followed; the 41st met is refused as ELOOP, reported as too many
      // levels of links.
      if (hop >= kMaxLinkHops) RaiseOpenError(path, ELOOP);
      linkOwners.push_back(st.st_uid);
      const std::string text = ReadLinkText(handle);
      // An unreadable, empty or over-long target is treated like a dangling link.
      if (text.empty()) RaiseLinkLeadsNowhere(path);
      const std::string nextFolder = GetFolderPart(text);
      name = GetFileName(text);
      if (name.empty()) name = ".";
      // As the kernel follows a link: relative to the link's own folder,
      // links inside the text followed.
      const int folder = text[0] == kSep
                             ? ::open(nextFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                             : ::openat(source->folder.fd(), nextFolder.empty() ? "." : nextFolder.c_str(),
                                        O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder < 0) {
        if (errno == EACCES || errno == EPERM) RaiseOpenError(path, errno);
        RaiseLinkLeadsNowhere(path);
      }
      // Tracks the shown path of the new folder: an absolute target replaces it, and a relative
      // one is appended to the current folder path.
      folderPath = text[0] == kSep ? nextFolder : folderPath + nextFolder;
      // Replacing folder closes the previous one; the next round resolves the name relative to the
      // folder the link led to.
      source->folder = FolderHandle(folder);
      continue;
    }

    // Judged on what was opened: never a FIFO or a device opened for
    // reading (an open alone may block or act on a device).
    if (!S_ISREG(st.st_mode)) RaiseNotRegular(path, st.st_mode);
    // Every link on the chain, not only the last, must pass LinkMayLeadTo against the final file's
    // owner.
    for (uid_t owner : linkOwners) {
      if (!LinkMayLeadTo(owner, st.st_uid))
        Raise(ErrorNumber::PermissionDenied, "Permission denied: the link " + path +
                                                 " and the file it leads to belong to different users; it is not followed");
    }
    // Opened again for reading through the handle: the very file judged.
    int fd = ::open(ProcFdPath(handle).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    // ENOENT from the /proc name means /proc is absent. The fallback opens by name with
    // O_NOFOLLOW, and with O_NONBLOCK so a name swapped for a FIFO does not block the open.
    if (fd < 0 && errno == ENOENT) {
      // No /proc: by name, then made sure it is the same file.
      fd = ::openat(source->folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) RaiseOpenError(path, errno);
    source->fd = fd;
    // The reopened descriptor must match the judged handle's device and inode and still be
    // regular; otherwise the name was swapped between the two opens. O_NONBLOCK is then cleared
    // for normal reads.
    if (::fstat(fd, &source->st) != 0 || source->st.st_dev != st.st_dev || source->st.st_ino != st.st_ino ||
        !S_ISREG(source->st.st_mode))
      Raise(ErrorNumber::PathFileAccessError, "Path/File access error: " + path + " was replaced while it was opened");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    source->name = name;
    // Once any link was followed, folderPath becomes the absolute path of the folder that really
    // holds the file: from /proc when it can tell, else CanonicalPath of the tracked path, with a
    // separator added.
    source->throughLink = !linkOwners.empty();
    if (source->throughLink) {
      std::string shown = PathOfOpenFolder(source->folder.fd());
      if (shown.empty()) {
        shown = CanonicalPath(folderPath.empty() ? "." : folderPath);
        if (!shown.empty() && shown.back() != kSep) shown.push_back(kSep);
      }
      folderPath = shown;
    }
    source->folderPath = folderPath;
    return source;
  }
}

// ---- the binding ------------------------------------------------------------

struct ScopedFileAccess::State {
  // A path matches a bound name only by exact string equality, so "a/b" and "./a/b" are different
  // names.
  std::vector<std::string> sourceNames;
  std::shared_ptr<OpenedSource> source;
  // Set in place of source when opening failed; SetSource and SetSourceError each clear the
  // other's field.
  std::exception_ptr sourceError;
  // False until SetOutputFolder runs, so no output lookup matches before then, not even one for an
  // empty folder part.
  bool outputSet = false;
  std::string outputFolderPart;
  FolderHandle outputFolder;
  std::exception_ptr outputError;
};

namespace {
// The innermost live binding on this thread. Each ScopedFileAccess saves the previous one and
// restores it when destroyed, so bindings must end in reverse order of creation.
thread_local ScopedFileAccess::State* tBinding = nullptr;

bool NamesSource(const ScopedFileAccess::State& state, const std::string& path) {
  for (const std::string& name : state.sourceNames)
    if (name == path) return true;
  return false;
}
}  // namespace

// previous_ is initialised from tBinding before the body overwrites it.
ScopedFileAccess::ScopedFileAccess() : state_(std::make_unique<State>()), previous_(tBinding) {
  tBinding = state_.get();
}

ScopedFileAccess::~ScopedFileAccess() { tBinding = previous_; }

void ScopedFileAccess::SetSource(std::vector<std::string> names, std::shared_ptr<OpenedSource> source) {
  state_->sourceNames = std::move(names);
  state_->source = std::move(source);
  state_->sourceError = nullptr;
}

void ScopedFileAccess::SetSourceError(std::vector<std::string> names, std::exception_ptr error) {
  state_->sourceNames = std::move(names);
  state_->source.reset();
  state_->sourceError = std::move(error);
}

void ScopedFileAccess::SetOutputFolder(std::string folderPart, FolderHandle folder, std::exception_ptr error) {
  state_->outputSet = true;
  state_->outputFolderPart = std::move(folderPart);
  state_->outputFolder = std::move(folder);
  state_->outputError = std::move(error);
}

namespace file_access {

// Returns -1 both when nothing is bound under path and when the name is bound with neither a
// source nor an error; a stored opening error is rethrown instead.
int DuplicateBoundSource(const std::string& path) {
  if (!tBinding || !NamesSource(*tBinding, path)) return -1;
  if (tBinding->sourceError) std::rethrow_exception(tBinding->sourceError);
  if (!tBinding->source) return -1;
  const int fd = ::fcntl(tBinding->source->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) Raise(ErrorNumber::DeviceIoError, "Device I/O error: " + path);
  return fd;
}

// A missing-file or missing-path Error is swallowed so the reader reports it, and any other Error
// is rethrown. A stored exception not derived from Error propagates from rethrow_exception, since
// the catch does not match it.
void RaiseBoundSourceRefusal(const std::string& path) {
  if (!tBinding || !NamesSource(*tBinding, path) || !tBinding->sourceError) return;
  try {
    std::rethrow_exception(tBinding->sourceError);
  } catch (const Error& e) {
    if (e.number() == static_cast<int>(ErrorNumber::FileNotFound) ||
        e.number() == static_cast<int>(ErrorNumber::PathNotFound))
      return;
    throw;
  }
}

// When fstat on the open descriptor fails, the status taken at opening is returned instead.
bool BoundSourceStatus(const std::string& path, struct stat& st) {
  if (!tBinding || !NamesSource(*tBinding, path) || !tBinding->source) return false;
  // Fresh from the open file: its size and times as they are now.
  if (::fstat(tBinding->source->fd, &st) != 0) st = tBinding->source->st;
  return true;
}

bool DuplicateBoundOutputFolder(const std::string& folderPart, const std::string& targetPath, int& fd) {
  fd = -1;
  // Writes elsewhere (the window's own files, written from its event loop
  // while a run yields) are not this file's results.
  if (!tBinding || !tBinding->outputSet || tBinding->outputFolderPart != folderPart) return false;
  // A stored error wins over the descriptor. An unset descriptor with no error still refuses the
  // write with PathNotFound, showing "." for the current folder.
  if (tBinding->outputError) std::rethrow_exception(tBinding->outputError);
  if (!tBinding->outputFolder.valid())
    Raise(ErrorNumber::PathNotFound, "Path not found: " + (folderPart.empty() ? std::string(".") : folderPart));
  fd = ::fcntl(tBinding->outputFolder.fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) Raise(ErrorNumber::DeviceIoError, "Device I/O error: " + targetPath);
  return true;
}

// With a valid bound folder for folderPart, the name is looked up relative to its descriptor
// without following a link; an invalid bound descriptor falls back to lstat of the joined path. An
// empty joined path gives false without a call.
bool ResultStatus(const std::string& folderPart, const std::string& name, struct stat& st) {
  if (tBinding && tBinding->outputSet && tBinding->outputFolderPart == folderPart && tBinding->outputFolder.valid())
    return ::fstatat(tBinding->outputFolder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  const std::string path = folderPart + name;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool ResultStatus(const std::string& path, struct stat& st) {
  return ResultStatus(GetFolderPart(path), GetFileName(path), st);
}

// The same device and inode means the path names that very file, for example a result written in
// place over its source.
bool ResultIsFile(const std::string& path, const struct stat& file) {
  struct stat result {};
  return ResultStatus(path, result) && result.st_dev == file.st_dev && result.st_ino == file.st_ino;
}

}  // namespace file_access

}  // namespace tv
