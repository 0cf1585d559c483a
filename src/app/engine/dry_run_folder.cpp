/*
 * Gives each file of a dry run its own numbered subfolder inside a private work folder. The
 * subfolders are opened as handles relative to the root handle, and each one is emptied and
 * removed once its file is done.
 */
#include "app/engine/dry_run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace tv {

DryRunFolder::DryRunFolder() {
  const std::string& path = work_.Make();
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // O_NOFOLLOW refuses a link at the work folder's path, so root_ always refers to the folder that
  // was made.
  if (fd < 0) Raise(ErrorNumber::PathFileAccessError, "Path/File access error: cannot open the work folder " + path);
  root_ = FolderHandle(fd);
}

DryRunFolder::~DryRunFolder() = default;

FolderHandle DryRunFolder::NewFileFolder(std::string& name) {
  // fetch_add hands every caller a distinct number (0, 1, 2, ...), so parallel workers never get
  // the same folder name.
  name = std::to_string(next_.fetch_add(1));
  if (::mkdirat(root_.fd(), name.c_str(), 0700) != 0)
    Raise(ErrorNumber::PathFileAccessError,
          "Path/File access error: cannot make a folder in " + work_.path() + " (" + std::strerror(errno) + ")");
  const int fd = ::openat(root_.fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    Raise(ErrorNumber::PathFileAccessError, "Path/File access error: cannot open a folder in " + work_.path());
  return FolderHandle(fd);
}

void DryRunFolder::RemoveFileFolder(const std::string& name) noexcept {
  // NewFileFolder never gives an empty name, so an empty name means no folder was made for this
  // file.
  if (name.empty()) return;
  // Only this process writes here (the folder is private): the files are
  // the result and whatever a failed write left, never folders.
  const int fd = ::openat(root_.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // On success fdopendir takes over fd and closedir closes it; on failure fd is closed by hand.
    if (DIR* dir = ::fdopendir(fd)) {
      while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
      }
      ::closedir(dir);
    } else {
      ::close(fd);
    }
  }
  ::unlinkat(root_.fd(), name.c_str(), AT_REMOVEDIR);
}

}  // namespace tv
