// Writes that lose nothing: a result is written to a file of its own in
// the destination folder and put in place only when complete. A failed
// write leaves an existing target exactly as it was and removes what it
// wrote. Every writer of the program goes through here.
//
// Where the file system allows it (Linux, O_TMPFILE), the file being
// written has no name at all until it is complete, so a process killed
// outright (SIGKILL, power loss) leaves nothing behind in the folder.
// Elsewhere it has a hidden temporary name (".name.tvtmp-XXXXXX") that the
// signal handlers remove. A complete result replaces an existing target
// by rename, atomically; see Commit.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tv {

// What a result takes over from the regular file it replaces. A symbolic
// link at the target is replaced, never followed, and gives nothing. A
// new file gets 0666 less the umask, owned by the process.
struct CarryOver {
  // The read, write and execute bits, the access ACL and the user.*
  // extended attributes (where the file system takes them; without the
  // ACL the group bits are narrowed to what the group itself had).
  // Set-user-ID, set-group-ID and sticky are never carried: a result never
  // gains privileges.
  bool permissions = true;
  // Owner and group, where the process may set them (as root: always; as
  // another user: the group, when the user belongs to it).
  bool ownerAndGroup = true;
};

class AtomicFile {
 public:
  // Opens the file for the result beside the target. The target's folder
  // is opened once here (within a file's work: the folder checked for it,
  // see file_access.h) and every later step goes through it, so a folder
  // renamed or replaced by a link meanwhile changes nothing elsewhere.
  // Raises PathNotFound (folder missing), PermissionDenied or
  // PathFileAccessError.
  explicit AtomicFile(const std::string& targetPath, CarryOver carry = {});
  ~AtomicFile();  // discards what was written unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Raises DeviceIoError or DiskFull; the target is not touched.
  void Write(const void* data, std::size_t size);
  void Write(std::span<const std::uint8_t> bytes) { Write(bytes.data(), bytes.size()); }
  // Gives the file what it carries over (see CarryOver), flushes it and
  // puts it in place. A new target is linked straight into place; an
  // existing one is replaced by rename from a unique hidden name, which
  // holds the complete file for that instant only. Raises on failure (the
  // target is then unchanged). A CommitCheck installed on this thread may
  // drop the result instead.
  void Commit();
  // Throws away what was written; the target is unchanged.
  void Discard();

  const std::string& targetPath() const { return target_; }
  // The temporary file's name; empty while the file has none.
  const std::string& tempPath() const { return temp_; }

 private:
  void PrepareForPublishing();
  bool NameUnnamedFile();
  void MoveToNamedTemp();
  void RenameIntoPlace();

  std::string target_;
  std::string folder_;
  std::string name_;
  CarryOver carry_;
  std::string temp_;      // the temporary file's path, for callers
  std::string tempName_;  // its name in the folder
  int folderFd_ = -1;     // the target's folder, opened once
  int fd_ = -1;
  int slot_ = -1;
  bool unnamed_ = false;
};

// A look at a complete result just before it replaces its target, made
// by every AtomicFile committed on the installing thread while a
// ScopedCommitCheck is alive. It is given the open file, so it can read its
// size or give it times of its own (writes are over by then). Returning
// false drops the result: the target stays as it was and Commit returns
// normally.
class CommitCheck {
 public:
  virtual ~CommitCheck() = default;
  virtual bool BeforeCommit(int fd, const std::string& targetPath) = 0;
};

class ScopedCommitCheck {
 public:
  explicit ScopedCommitCheck(CommitCheck& check);
  ~ScopedCommitCheck();
  ScopedCommitCheck(const ScopedCommitCheck&) = delete;
  ScopedCommitCheck& operator=(const ScopedCommitCheck&) = delete;

 private:
  CommitCheck* previous_;
};

void WriteFileAtomically(const std::string& targetPath, std::span<const std::uint8_t> bytes);
// Copies a regular file (see source_file.h) to target through an
// AtomicFile. Raises on failure.
void CopyFileAtomically(const std::string& sourcePath, const std::string& targetPath);

// Removes every named temporary file still open by an AtomicFile. Safe to
// call from a signal handler (uses only unlink on fixed buffers). Files
// without a name need nothing: they vanish with the process.
void RemovePendingTempFiles() noexcept;

// Test hook: when set, Write fails with DiskFull after this many bytes in
// total (negative: off). Lets tests see what a full disk does.
void SetWriteFailureAfterBytesForTesting(long long bytes);
// Test hook: how AtomicFile makes its file. Unnamed is the normal way
// (falling back to Named where the file system has no unnamed files);
// Named acts as such a file system does; UnnamedWithoutLinks as a system
// where an unnamed file cannot be linked (no /proc, no privilege), so its
// content moves to a named file at the commit. Returns the earlier way.
enum class TempFileWay { Unnamed, Named, UnnamedWithoutLinks };
TempFileWay SetTempFileWayForTesting(TempFileWay way);

}  // namespace tv
