#include "base/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/paths.h"

namespace tv {
namespace {

// Registry of temporary files in progress, kept in fixed buffers so that a
// signal handler can remove them without allocating or locking.
constexpr int kSlots = 256;
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX + 1] = {};
};
std::array<Slot, kSlots> gSlots;

int ClaimSlot(const std::string& path) {
  if (path.size() > PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (gSlots[i].used.load() || !gSlots[i].used.compare_exchange_strong(expected, true)) continue;
    std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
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

}  // namespace

void SetWriteFailureAfterBytesForTesting(long long bytes) {
  gWritten = 0;
  gFailAfter = bytes;
}

void RemovePendingTempFiles() noexcept {
  for (auto& slot : gSlots) {
    if (slot.used.load() && slot.path[0] != '\0') ::unlink(slot.path);
  }
}

AtomicFile::AtomicFile(const std::string& targetPath) : target_(targetPath) {
  std::string folder = GetFolderPart(targetPath);
  std::string name = GetFileName(targetPath);
  if (name.empty()) Raise(ErrorNumber::PathFileAccessError, "Path/File access error: " + targetPath);
  // Hidden name in the target's own folder so the final rename stays on one
  // file system and is atomic.
  std::string pattern = folder + "." + name.substr(0, 64) + ".tvtmp-XXXXXX";
  std::string buffer = pattern;
  fd_ = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd_ < 0) {
    if (errno == ENOENT || errno == ENOTDIR) Raise(ErrorNumber::PathNotFound, "Path not found: " + folder);
    if (errno == EACCES || errno == EPERM || errno == EROFS)
      Raise(ErrorNumber::PermissionDenied, "Permission denied: " + targetPath);
    Raise(ErrorNumber::PathFileAccessError, "Path/File access error: " + targetPath);
  }
  temp_ = buffer;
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

void AtomicFile::Commit() {
  if (fd_ < 0) Raise(ErrorNumber::BadFileMode);
  // The data is complete; the result is not yet visible under its name.
  if (tCommitCheck && !tCommitCheck->BeforeCommit(fd_, target_)) {
    Discard();
    return;
  }
  // Keep the permission bits of a file being replaced; a new file gets the
  // usual 0666 less the umask instead of mkstemp's 0600.
  struct stat st {};
  mode_t mode;
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd_, mode);
  if (::fsync(fd_) != 0 && errno != EINVAL) {
    int err = errno;
    Discard();
    if (err == ENOSPC || err == EDQUOT) Raise(ErrorNumber::DiskFull);
    Raise(ErrorNumber::DeviceIoError);
  }
  if (::close(fd_) != 0) {
    fd_ = -1;
    Discard();
    Raise(ErrorNumber::DeviceIoError);
  }
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    Discard();
    if (err == EISDIR) Raise(ErrorNumber::PathFileAccessError, "Path/File access error: " + target_);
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
  int in = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Raise(ErrorNumber::FileNotFound, "File not found: " + sourcePath);
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    Raise(ErrorNumber::FileNotFound, "File not found: " + sourcePath);
  }
  try {
    AtomicFile out(targetPath);
    std::array<std::uint8_t, 1 << 16> buffer;
    for (;;) {
      ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        Raise(ErrorNumber::DeviceIoError);
      }
      if (n == 0) break;
      out.Write(buffer.data(), static_cast<std::size_t>(n));
    }
    out.Commit();
  } catch (...) {
    ::close(in);
    throw;
  }
  ::close(in);
}

}  // namespace tv
