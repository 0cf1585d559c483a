#include "base/safe_write.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/error.h"
#include "base/file_access.h"
#include "base/paths.h"
#include "base/signal_safe_registry.h"
#include "base/source_file.h"

namespace tv {
namespace {

// Named temporary files in progress, where a signal handler can remove
// them (signal_safe_registry.h). A file is named relative to the folder
// descriptor its writer holds open.
struct PendingTempFile {
  int folder;
  char name[NAME_MAX + 1];
};
SignalSafeRegistry<PendingTempFile, 256> gPendingTempFiles;

int ClaimSlot(int folder, const std::string& name) {
  if (name.empty() || name.size() > NAME_MAX) return -1;
  // Registry full: the file is still removed on every normal path.
  return gPendingTempFiles.Claim([&](PendingTempFile& entry) {
    entry.folder = folder;
    std::memcpy(entry.name, name.c_str(), name.size() + 1);
  });
}

void ReleaseSlot(int slot) { gPendingTempFiles.Release(slot); }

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
std::string HiddenPrefix(const std::string& name) { return "." + name.substr(0, 64) + ".tvtmp-"; }

std::string RandomSuffix();

// A new private file of a hidden, unused name in the folder; never follows
// or reuses anything that is there.
int CreateNamedTemp(int folderFd, const std::string& folder, const std::string& name, const std::string& target,
                    std::string& tempName) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string candidate = HiddenPrefix(name) + RandomSuffix();
    const int fd =
        ::openat(folderFd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      tempName = candidate;
      return fd;
    }
    if (errno != EEXIST) RaiseCreateError(errno, folder, target);
  }
  Raise(ErrorNumber::FileAlreadyExists, "File already exists: no free temporary name beside " + target);
}

std::string RandomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string suffix(6, 'x');
  for (char& c : suffix) c = kChars[generator() % (sizeof kChars - 1)];
  return suffix;
}

// Gives the unnamed file behind fd the name `name` in the folder. 0 on
// success, else the error; EEXIST when the name is taken.
int LinkUnnamed(int fd, int folderFd, const std::string& name) {
  if (gTempFileWay.load() == TempFileWay::UnnamedWithoutLinks) return ENOENT;
  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, procPath, folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  int err = errno;
  if (err == ENOENT) {
    // No /proc here (a chroot): the direct form, which needs privileges.
    if (::linkat(fd, "", folderFd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    err = errno;
  }
  return err;
}

// The group bits a file keeps where its access ACL cannot be given to the
// copy: what the mask lets through of the owning group's own entry. The
// mode's group bits of a file with an ACL are the mask, which may grant
// more than the group itself has (a named user's write, say).
mode_t GroupBitsWithoutAcl(acl_t acl, mode_t mode) {
  acl_perm_t mask = 7, group = (mode >> 3) & 7;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    acl_permset_t permset;
    if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &permset) != 0) continue;
    acl_perm_t bits = 0;
    if (acl_get_perm(permset, ACL_READ) == 1) bits |= 4;
    if (acl_get_perm(permset, ACL_WRITE) == 1) bits |= 2;
    if (acl_get_perm(permset, ACL_EXECUTE) == 1) bits |= 1;
    if (tag == ACL_MASK) mask = bits;
    if (tag == ACL_GROUP_OBJ) group = bits;
  }
  return static_cast<mode_t>((mask & group) << 3);
}

// Where the attributes of the replaced file are read from: a path that
// reaches that very file (its handle under /proc), or a descriptor open
// for reading where there is no /proc.
struct AttributeSource {
  const char* path = nullptr;
  int fd = -1;
  acl_t Acl() const { return path ? acl_get_file(path, ACL_TYPE_ACCESS) : acl_get_fd(fd); }
  ssize_t List(char* names, std::size_t size) const {
    return path ? ::listxattr(path, names, size) : ::flistxattr(fd, names, size);
  }
  ssize_t Get(const char* name, void* value, std::size_t size) const {
    return path ? ::getxattr(path, name, value, size) : ::fgetxattr(fd, name, value, size);
  }
};

// The access ACL and the user.* extended attributes of the replaced file
// go to the result. Where the file system takes no ACL, the group bits are
// narrowed instead, so nobody gains access.
void CarryAclAndUserAttributes(int fd, const AttributeSource& from, mode_t mode) {
  if (acl_t acl = from.Acl()) {
    if (acl_equiv_mode(acl, nullptr) == 1 && acl_set_fd(fd, acl) != 0)
      ::fchmod(fd, (mode & ~static_cast<mode_t>(070)) | GroupBitsWithoutAcl(acl, mode));
    acl_free(acl);
  }
  std::vector<char> names(4096);
  ssize_t length = from.List(names.data(), names.size());
  if (length < 0 && errno == ERANGE) {
    names.resize(65536);
    length = from.List(names.data(), names.size());
  }
  std::vector<char> value;
  for (ssize_t at = 0; length > 0 && at < length;) {
    const std::string name(names.data() + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    if (name.rfind("user.", 0) != 0) continue;
    value.resize(65536);  // the largest value ext4 and most others keep
    const ssize_t size = from.Get(name.c_str(), value.data(), value.size());
    if (size >= 0) ::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(size), 0);
  }
}

// Carries over what the file being replaced has (see CarryOver).
void ApplyAttributes(int fd, int folderFd, const std::string& name, const CarryOver& carry) {
  struct stat replaced {};
  // Looked at through a handle of its own, never through a link: the
  // attributes come from the very file that was judged regular.
  const int handle = ::openat(folderFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  const bool replacing = handle >= 0 && ::fstat(handle, &replaced) == 0 && S_ISREG(replaced.st_mode);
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
  if (replacing && carry.permissions) {
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", handle);
    if (::access(procPath, F_OK) == 0) {
      CarryAclAndUserAttributes(fd, AttributeSource{procPath, -1}, mode);
    } else {
      // No /proc: the file opened for reading, if it is still the one judged.
      const int readable = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      struct stat st {};
      if (readable >= 0 && ::fstat(readable, &st) == 0 && st.st_dev == replaced.st_dev && st.st_ino == replaced.st_ino)
        CarryAclAndUserAttributes(fd, AttributeSource{nullptr, readable}, mode);
      if (readable >= 0) ::close(readable);
    }
  }
  if (handle >= 0) ::close(handle);
}

}  // namespace

void SetWriteFailureAfterBytesForTesting(long long bytes) {
  gWritten = 0;
  gFailAfter = bytes;
}

TempFileWay SetTempFileWayForTesting(TempFileWay way) { return gTempFileWay.exchange(way); }

void RemovePendingTempFiles() noexcept {
  gPendingTempFiles.ForEachForSignal([](const PendingTempFile& file) {
    if (file.folder >= 0) ::unlinkat(file.folder, file.name, 0);
  });
}

AtomicFile::AtomicFile(const std::string& targetPath, CarryOver carry)
    : target_(targetPath), folder_(GetFolderPart(targetPath)), name_(GetFileName(targetPath)), carry_(carry) {
  if (name_.empty()) Raise(ErrorNumber::PathFileAccessError, "Path/File access error: " + targetPath);
  // The folder is opened once; everything below is relative to it. Within
  // a file's work it is the folder opened and checked for that file.
  if (!file_access::DuplicateBoundOutputFolder(folder_, target_, folderFd_)) {
    folderFd_ = ::open(folder_.empty() ? "." : folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) RaiseCreateError(errno, folder_, target_);
  }
  if (gTempFileWay.load() != TempFileWay::Named) {
    // Read and write: should no link be possible at the commit, the
    // content is read back into a named file.
    fd_ = ::openat(folderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      unnamed_ = true;
      return;
    }
    // Not supported by the file system: a named file below.
  }
  try {
    fd_ = CreateNamedTemp(folderFd_, folder_, name_, target_, tempName_);
  } catch (...) {
    ::close(folderFd_);
    folderFd_ = -1;
    throw;
  }
  temp_ = folder_ + tempName_;
  slot_ = ClaimSlot(folderFd_, tempName_);
}

AtomicFile::~AtomicFile() {
  Discard();
  if (folderFd_ >= 0) ::close(folderFd_);
}

void AtomicFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempName_.empty()) {
    ::unlinkat(folderFd_, tempName_.c_str(), 0);
    tempName_.clear();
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
  ApplyAttributes(fd_, folderFd_, name_, carry_);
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
  if (::fstatat(folderFd_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    const int err = LinkUnnamed(fd_, folderFd_, name_);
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
    const std::string hidden = HiddenPrefix(name_) + RandomSuffix();
    // Registered before it exists, so an interrupt at any point removes it.
    slot_ = ClaimSlot(folderFd_, hidden);
    const int err = LinkUnnamed(fd_, folderFd_, hidden);
    if (err == 0) {
      tempName_ = hidden;
      temp_ = folder_ + hidden;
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
    named = CreateNamedTemp(folderFd_, folder_, name_, target_, path);
  } catch (...) {
    Discard();
    throw;
  }
  const int unnamedFd = fd_;
  fd_ = named;
  tempName_ = path;
  temp_ = folder_ + path;
  unnamed_ = false;
  slot_ = ClaimSlot(folderFd_, tempName_);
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
  if (::renameat(folderFd_, tempName_.c_str(), folderFd_, name_.c_str()) != 0) {
    int err = errno;
    Discard();
    if (err == EACCES || err == EPERM || err == EROFS) Raise(ErrorNumber::PermissionDenied);
    Raise(ErrorNumber::PathFileAccessError, "Path/File access error: " + target_);
  }
  tempName_.clear();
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
