#include "process/checked_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tv {
namespace {

bool OwnedByRootOrUs(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

// Writable by someone other than root and us: by everyone, or by a group
// that is not ours.
bool WritableByOthers(const struct stat& st) {
  return (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid());
}

std::string WhyNotSafeFile(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "not a file";
  if (!OwnedByRootOrUs(st)) return "owned by another user";
  if (WritableByOthers(st)) return "writable by other users";
  if ((st.st_mode & 0111) == 0) return "not executable";
  return {};
}

// Others may put entries into a folder they can write, and the owner of a
// folder may rename or remove any entry in it, unless the folder is sticky
// (then only an entry's owner may) and the folder's owner is root.
std::string WhyNotSafeFolder(const struct stat& st, const std::string& folder) {
  if (!OwnedByRootOrUs(st)) return "folder " + folder + " is owned by another user";
  const bool stickyRoot = (st.st_mode & S_ISVTX) && st.st_uid == 0;
  if (WritableByOthers(st) && !stickyRoot) return "folder " + folder + " is writable by other users";
  return {};
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// "#!" at the start. An unreadable file cannot be a runnable script (its
// interpreter must read it), so it counts as a program.
bool IsScript(int dirFd, const std::string& name, const struct stat& checked) {
  Fd file{::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || st.st_dev != checked.st_dev || st.st_ino != checked.st_ino)
    return false;
  char head[2] = {};
  return ::pread(file.fd, head, 2, 0) == 2 && head[0] == '#' && head[1] == '!';
}

bool IsSameOrUnder(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// The canonical path (links, ".", ".." and doubled separators resolved);
// empty when the path does not lead anywhere.
std::string Canonical(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string canonical(real);
  std::free(real);
  return canonical;
}

}  // namespace

CheckedProgram::~CheckedProgram() {
  if (fd_ >= 0) ::close(fd_);
}

CheckedProgram::CheckedProgram(CheckedProgram&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), startByPath_(other.startByPath_) {}

CheckedProgram& CheckedProgram::operator=(CheckedProgram&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    startByPath_ = other.startByPath_;
  }
  return *this;
}

CheckedProgram CheckedProgram::Open(const std::string& path, std::string& why) {
  why = "not found";
  if (path.empty()) return {};
  const std::string canonical = Canonical(path);
  if (canonical.empty() || canonical[0] != '/') return {};

  // Walk down from the root, each folder opened from the one above without
  // following links (the canonical path has none), and checked as opened.
  Fd dir{::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)};
  struct stat st {};
  if (dir.fd < 0 || ::fstat(dir.fd, &st) != 0) return {};
  if (std::string folderWhy = WhyNotSafeFolder(st, "/"); !folderWhy.empty()) {
    why = folderWhy;
    return {};
  }
  std::vector<std::string> names;
  for (std::size_t start = 1; start < canonical.size();) {
    std::size_t end = canonical.find('/', start);
    if (end == std::string::npos) end = canonical.size();
    if (end > start) names.push_back(canonical.substr(start, end - start));
    start = end + 1;
  }
  if (names.empty()) {
    why = "not a file";
    return {};
  }
  std::string walked;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    walked += "/" + names[i];
    Fd next{::openat(dir.fd, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (next.fd < 0 || ::fstat(next.fd, &st) != 0) return {};
    if (std::string folderWhy = WhyNotSafeFolder(st, walked); !folderWhy.empty()) {
      why = folderWhy;
      return {};
    }
    std::swap(dir.fd, next.fd);
  }

  CheckedProgram program;
  program.fd_ = ::openat(dir.fd, names.back().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (program.fd_ < 0 || ::fstat(program.fd_, &st) != 0) return {};
  why = WhyNotSafeFile(st);
  if (why.empty() && ::access(canonical.c_str(), X_OK) != 0) why = "not executable";
  if (!why.empty()) return {};
  program.path_ = canonical;
  if (IsScript(dir.fd, names.back(), st)) {
    const std::string viaFd = "/dev/fd/" + std::to_string(program.fd_);
    program.startByPath_ = ::access(viaFd.c_str(), F_OK) != 0;
  }
  return program;
}

std::string CheckedProgram::WhyNotRunnableNow() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return "not found";
  if (std::string why = WhyNotSafeFile(st); !why.empty()) return why;
  if (startByPath_) {
    struct stat now {};
    if (::stat(path_.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
      return "replaced since it was checked";
  }
  return {};
}

std::string WhyNotRunnable(const std::string& path) {
  std::string why;
  CheckedProgram::Open(path, why);
  return why;
}

std::string FindProgramOnPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  const char* env = std::getenv("PATH");
  const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> tempFolders;
  std::vector<std::string> named = {"/tmp", "/var/tmp", "/dev/shm"};
  if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') named.emplace_back(tmp);
  for (const auto& t : named)
    if (std::string canonical = Canonical(t); !canonical.empty()) tempFolders.push_back(canonical);

  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string entry = path.substr(start, end - start);
    start = end + 1;
    // Empty and relative entries mean the current folder: never searched.
    if (entry.empty() || entry[0] != '/') continue;
    const std::string folder = Canonical(entry);
    if (folder.empty()) continue;
    bool temporary = false;
    for (const auto& t : tempFolders) temporary = temporary || IsSameOrUnder(folder, t);
    if (temporary) continue;
    const std::string candidate = folder + (folder == "/" ? "" : "/") + name;
    if (WhyNotRunnable(candidate).empty()) return candidate;
  }
  return {};
}

}  // namespace tv
