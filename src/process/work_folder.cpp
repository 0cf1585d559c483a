#include "process/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/error.h"
#include "base/paths.h"
#include "base/signal_safe_registry.h"
#include "process/process_runner.h"

namespace tv {
namespace {

// Work folders in use, where a signal handler can remove them
// (signal_safe_registry.h).
struct WorkFolderPath {
  char path[PATH_MAX + 1];
};
SignalSafeRegistry<WorkFolderPath, 128> gWorkFolders;

int ClaimFolderSlot(const std::string& path) {
  if (path.size() > PATH_MAX) return -1;
  // All taken: the folder is still removed on every normal path.
  return gWorkFolders.Claim(
      [&](WorkFolderPath& entry) { std::memcpy(entry.path, path.c_str(), path.size() + 1); });
}

void ReleaseFolderSlot(int slot) { gWorkFolders.Release(slot); }

// Empties a folder with raw system calls only (a signal handler may call
// this). One level deep: the tools write plain files.
void EmptyFolderForSignal(const char* path) noexcept {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buffer[4096];
  for (;;) {
    ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t offset = 0; offset < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (::unlinkat(fd, name, 0) != 0) ::unlinkat(fd, name, AT_REMOVEDIR);
    }
  }
  ::close(fd);
}

// "/proc/self/ns/pid" reads "pid:[4026531836]": the number, or 0 where
// /proc is missing.
std::string PidNamespace() {
  char link[64] = {};
  const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
  if (n <= 0) return "0";
  std::string text(link, static_cast<std::size_t>(n));
  const std::size_t open = text.find('[');
  const std::size_t close = text.find(']');
  if (open == std::string::npos || close == std::string::npos || close <= open + 1) return "0";
  return text.substr(open + 1, close - open - 1);
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() <= 20 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes what a folder holds, without following links (a link is removed,
// never what it points to), a few levels deep.
void EmptyFolderAt(int dirFd, int depth) {
  DIR* dir = ::fdopendir(::dup(dirFd));
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const auto& name : names) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) && depth < 8) {
      const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        EmptyFolderAt(sub, depth + 1);
        ::close(sub);
      }
      ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(dirFd, name.c_str(), 0);
    }
  }
}

}  // namespace

// The system's temporary folder: TMPDIR when it names an existing folder
// by an absolute path, else /tmp.
std::string SystemTempFolder() {
  std::string folder = "/tmp";
  if (const char* env = std::getenv("TMPDIR"); env && env[0] == '/' && FolderExists(env)) folder = env;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

WorkFolder::~WorkFolder() { Remove(); }

const std::string& WorkFolder::Make() {
  if (!path_.empty()) return path_;
  std::string base = SystemTempFolder();
  // Earlier runs killed before they could clean up left theirs behind.
  RemoveStaleWorkFolders(base);
  std::string buffer = base + "/" + WorkFolderTemplate(static_cast<long>(::getpid()));
  // mkdtemp makes the folder with mode 0700 under a name nobody can guess.
  TerminationSignalBlock block;
  if (!::mkdtemp(buffer.data()))
    Raise(ErrorNumber::PathFileAccessError, "Path/File access error: cannot make a work folder in " + base);
  path_ = buffer;
  slot_ = ClaimFolderSlot(path_);
  return path_;
}

void WorkFolder::Remove() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  ReleaseFolderSlot(slot_);
  slot_ = -1;
  path_.clear();
}

const std::string& OwnPidNamespace() {
  static const std::string pidNamespace = PidNamespace();
  return pidNamespace;
}

std::string WorkFolderTemplate(long processId) {
  return std::string(kWorkFolderPrefix) + std::to_string(processId) + "-" + OwnPidNamespace() + "-XXXXXX";
}

int RemoveStaleWorkFolders(const std::string& folder) {
  const int base = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return 0;
  // Ours: "trimvane-<pid>-<namespace>-" and the six characters of mkdtemp.
  const std::string prefix = kWorkFolderPrefix;
  const std::string middle = "-" + OwnPidNamespace() + "-";
  std::vector<std::pair<std::string, long>> stale;
  if (DIR* dir = ::fdopendir(::dup(base))) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.rfind(prefix, 0) != 0) continue;
      const std::size_t dash = name.find('-', prefix.size());
      if (dash == std::string::npos) continue;
      const std::string pid = name.substr(prefix.size(), dash - prefix.size());
      if (AllDigits(pid) && name.compare(dash, middle.size(), middle) == 0 && name.size() == dash + middle.size() + 6)
        stale.emplace_back(name, std::stol(pid));
    }
    ::closedir(dir);
  }
  int removed = 0;
  for (const auto& [name, pid] : stale) {
    // A process of that number may be the run itself or a new process
    // that took the number: only a number no process has is taken as gone.
    if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(base, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700)
      continue;
    const int fd = ::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino) {
      EmptyFolderAt(fd, 0);
      if (::unlinkat(base, name.c_str(), AT_REMOVEDIR) == 0) ++removed;
    }
    ::close(fd);
  }
  ::close(base);
  return removed;
}

void RemoveWorkFoldersForSignal() noexcept {
  gWorkFolders.ForEachForSignal([](const WorkFolderPath& folder) {
    if (folder.path[0] == '\0') return;
    // With -j N the other workers go on (their tools refused) and may put
    // the next file's work copies here meanwhile; once the folder is gone
    // nothing can be made in it.
    for (int attempt = 0; attempt < 2000; ++attempt) {
      EmptyFolderForSignal(folder.path);
      if (::rmdir(folder.path) == 0 || (errno != ENOTEMPTY && errno != EEXIST)) break;
    }
  });
}

}  // namespace tv
