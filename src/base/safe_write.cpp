#include "base/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/error.h"
#include "base/paths.h"
#include "base/source_file.h"

namespace tv {
namespace {

// Registry of named temporary files in progress, kept in fixed buffers so
// that a signal handler can remove them without allocating or locking.
constexpr int kSlots = 256;
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX + 1] = {};
};
std::array<Slot, kSlots> gSlots;

int ClaimSlot(const std::string& path) {
  if (path.empty() || path.size() > PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (gSlots[i].used.load() || !gSlots[i].used.compare_exchange_strong(expected, true)) continue;
    // The first byte last: until it is set the handler skips the slot, so
    // it never sees half a path (the rest of an earlier one).
    std::memcpy(gSlots[i].path + 1, path.c_str() + 1, path.size());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gSlots[i].path[0] = path[0];
    return i;
  }
  return -1;  // registry full: the file is still removed on every normal path
}

void ReleaseSlot(int slot) {
  if (slot < 0) return;
  gSlots[slot].path[0] = '\0';
  gSlots[slot].used.store(false);
}

thread_local CommitCheck* tCommitCheck = nullptr;

std::atomic<long long> gFailAfter{-1};
std::atomic<long long> gWritten{0};
std::atomic<TempFileWay> gTempFileWay{TempFileWay::Unnamed};

// The umask, read once while the program starts on one thread: reading it
// means setting it, and two threads doing that at once could leave it 0.
const mode_t gUmask = [] {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}();

[[noreturn]] void RaiseCreateError(int err, const std::string& folder, const std::string& target) {
  if (err == ENOENT || err == ENOTDIR) Raise(ErrorNumber::PathNotFound, "Path not found: " + folder);
  if (err == EACCES || err == EPERM || err == EROFS) Raise(ErrorNumber::PermissionDenied, "Permission denied: " + target);
  if (err == ENOSPC || err == EDQUOT) Raise(ErrorNumber::DiskFull);
  Raise(ErrorNumber::PathFileAccessError, "Path/File access error: " + target);
}

// Hidden name in the target's own folder, so the final rename stays on
// one file system and is atomic.
std::string HiddenPrefix(const std::string& folder, const std::string& name) {
  return folder + "." + name.substr(0, 64) + ".tvtmp-";
}

int CreateNamedTemp(const std::string& folder, const std::string& name, const std::string& target, std::string& path) {
  std::string buffer = HiddenPrefix(folder, name) + "XXXXXX";
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) RaiseCreateError(errno, folder, target);
  path = buffer;
  return fd;
}

std::string RandomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string suffix(6, 'x');
  for (char& c : suffix) c = kChars[generator() % (sizeof kChars - 1)];
  return suffix;
}

// Gives the unnamed file behind fd the name path. 0 on success, else the
// error; EEXIST when the name is taken.
int LinkUnnamed(int fd, const std::string& path) {
  if (gTempFileWay.load() == TempFileWay::UnnamedWithoutLinks) return ENOENT;
  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, procPath, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  int err = errno;
  if (err == ENOENT) {
    // No /proc here (a chroot): the direct form, which needs privileges.
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    err = errno;
  }
  return err;
}

// Carries over what the file being replaced has (see CarryOver).
void ApplyAttributes(int fd, const std::string& target, const CarryOver& carry) {
  struct stat replaced {};
  const bool replacing = ::lstat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  if (replacing && carry.ownerAndGroup && (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid())) {
    // As another user only the group may be ours to give; failing both
    // leaves the file the process's own.
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
    }
  }
  // After the owner: a change of owner clears the set-ID bits anyway, and
  // none are set here.
  const mode_t mode = replacing && carry.permissions ? replaced.st_mode & 0777 : 0666 & ~gUmask;
  ::fchmod(fd, mode);
}

}  // namespace

void SetWriteFailureAfterBytesForTesting(long long bytes) {
  gWritten = 0;
  gFailAfter = bytes;
}

TempFileWay SetTempFileWayForTesting(TempFileWay way) { return gTempFileWay.exchange(way); }

void RemovePendingTempFiles() noexcept {
  for (auto& slot : gSlots) {
    if (slot.used.load() && slot.path[0] != '\0') ::unlink(slot.path);
  }
}

AtomicFile::AtomicFile(const std::string& targetPath, CarryOver carry)
    : target_(targetPath), folder_(GetFolderPart(targetPath)), name_(GetFileName(targetPath)), carry_(carry) {
  if (name_.empty()) Raise(ErrorNumber::PathFileAccessError, "Path/File access error: " + targetPath);
  if (gTempFileWay.load() != TempFileWay::Named) {
    // Read and write: should no link be possible at the commit, the
    // content is read back into a named file.
    fd_ = ::open(folder_.empty() ? "." : folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      unnamed_ = true;
      return;
    }
    // Not supported by the file system (or the folder is not there): the
    // named file below says which.
  }
  fd_ = CreateNamedTemp(folder_, name_, target_, temp_);
  slot_ = ClaimSlot(temp_);
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  ReleaseSlot(slot_);
  slot_ = -1;
}

void AtomicFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) Raise(ErrorNumber::BadFileMode);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    std::size_t chunk = size - done;
    long long failAfter = gFailAfter.load();
    if (failAfter >= 0) {
      long long room = failAfter - gWritten.load();
      if (room <= 0) {
        Discard();
        Raise(ErrorNumber::DiskFull);
      }
      if (static_cast<long long>(chunk) > room) chunk = static_cast<std::size_t>(room);
    }
    ssize_t n = ::write(fd_, bytes + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      Discard();
      if (err == ENOSPC || err == EDQUOT) Raise(ErrorNumber::DiskFull);
      Raise(ErrorNumber::DeviceIoError);
    }
    done += static_cast<std::size_t>(n);
    gWritten += n;
  }
}

ScopedCommitCheck::ScopedCommitCheck(CommitCheck& check) : previous_(tCommitCheck) { tCommitCheck = &check; }

ScopedCommitCheck::~ScopedCommitCheck() { tCommitCheck = previous_; }

// Owner, mode, then the data on disk: all before the file gets a name at
// the target, so it is never seen there incomplete or with other rights.
void AtomicFile::PrepareForPublishing() {
  ApplyAttributes(fd_, target_, carry_);
  if (::fsync(fd_) != 0 && errno != EINVAL) {
    int err = errno;
    Discard();
    if (err == ENOSPC || err == EDQUOT) Raise(ErrorNumber::DiskFull);
    Raise(ErrorNumber::DeviceIoError);
  }
}

void AtomicFile::Commit() {
  if (fd_ < 0) Raise(ErrorNumber::BadFileMode);
  // The data is complete; the result is not yet visible under its name.
  if (tCommitCheck && !tCommitCheck->BeforeCommit(fd_, target_)) {
    Discard();
    return;
  }
  PrepareForPublishing();
  if (unnamed_ && NameUnnamedFile()) return;
  RenameIntoPlace();
}

// A link cannot replace an existing file, so a new target is linked
// straight into place (returns true), and an existing one gets a unique
// hidden name first (temp_), to be renamed over it. A crash between the
// two steps leaves that complete file under its hidden name. Where no link
// can be made, the content moves to a named temporary file instead.
bool AtomicFile::NameUnnamedFile() {
  struct stat existing {};
  if (::lstat(target_.c_str(), &existing) != 0 && errno == ENOENT) {
    const int err = LinkUnnamed(fd_, target_);
    if (err == 0) {
      ::close(fd_);
      fd_ = -1;
      unnamed_ = false;
      return true;
    }
    if (err != EEXIST) {
      MoveToNamedTemp();
      return false;
    }
  }
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string hidden = HiddenPrefix(folder_, name_) + RandomSuffix();
    // Registered before it exists, so an interrupt at any point removes it.
    slot_ = ClaimSlot(hidden);
    const int err = LinkUnnamed(fd_, hidden);
    if (err == 0) {
      temp_ = hidden;
      unnamed_ = false;
      return false;
    }
    ReleaseSlot(slot_);
    slot_ = -1;
    if (err != EEXIST) {
      MoveToNamedTemp();
      return false;
    }
  }
  Discard();
  Raise(ErrorNumber::FileAlreadyExists, "File already exists: no free temporary name beside " + target_);
}

void AtomicFile::MoveToNamedTemp() {
  std::string path;
  int named = -1;
  try {
    named = CreateNamedTemp(folder_, name_, target_, path);
  } catch (...) {
    Discard();
    throw;
  }
  const int unnamedFd = fd_;
  fd_ = named;
  temp_ = path;
  unnamed_ = false;
  slot_ = ClaimSlot(temp_);
  std::array<std::uint8_t, 1 << 16> buffer;
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(unnamedFd, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(unnamedFd);
      Discard();
      Raise(ErrorNumber::DeviceIoError);
    }
    if (n == 0) break;
    try {
      Write(buffer.data(), static_cast<std::size_t>(n));
    } catch (...) {
      ::close(unnamedFd);
      throw;
    }
    offset += n;
  }
  // Times a commit check gave the unnamed file go with the content.
  struct stat given {};
  if (::fstat(unnamedFd, &given) == 0) {
    const struct timespec times[2] = {given.st_atim, given.st_mtim};
    ::futimens(fd_, times);
  }
  ::close(unnamedFd);
  PrepareForPublishing();
}

void AtomicFile::RenameIntoPlace() {
  if (::close(fd_) != 0) {
    fd_ = -1;
    Discard();
    Raise(ErrorNumber::DeviceIoError);
  }
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    Discard();
    if (err == EACCES || err == EPERM || err == EROFS) Raise(ErrorNumber::PermissionDenied);
    Raise(ErrorNumber::PathFileAccessError, "Path/File access error: " + target_);
  }
  temp_.clear();
  ReleaseSlot(slot_);
  slot_ = -1;
}

void WriteFileAtomically(const std::string& targetPath, std::span<const std::uint8_t> bytes) {
  AtomicFile file(targetPath);
  file.Write(bytes);
  file.Commit();
}

void CopyFileAtomically(const std::string& sourcePath, const std::string& targetPath) {
  const SourceFile in(sourcePath);
  AtomicFile out(targetPath);
  std::array<std::uint8_t, 1 << 16> buffer;
  for (std::uint64_t offset = 0;;) {
    const std::size_t n = in.ReadAt(offset, buffer.data(), buffer.size());
    if (n == 0) break;
    out.Write(buffer.data(), n);
    offset += n;
  }
  out.Commit();
}

}  // namespace tv
