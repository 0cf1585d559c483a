// Writes that lose nothing: a result is written to a temporary file in the
// destination folder and renamed over the target only when complete. A
// failed write leaves an existing target exactly as it was and removes the
// temporary file. Every writer of the program goes through here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tv {

class AtomicFile {
 public:
  // Creates the temporary file beside the target. Raises
  // PathFileAccessError (folder missing or not writable).
  explicit AtomicFile(const std::string& targetPath);
  ~AtomicFile();  // discards the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Raises DeviceIoError or DiskFull; the target is not touched.
  void Write(const void* data, std::size_t size);
  void Write(std::span<const std::uint8_t> bytes) { Write(bytes.data(), bytes.size()); }
  // Flushes and renames over the target. An existing target's permission
  // bits are kept. Raises on failure (the target is then unchanged). A
  // CommitCheck installed on this thread may drop the result instead.
  void Commit();
  // Removes the temporary file; the target is unchanged.
  void Discard();

  const std::string& targetPath() const { return target_; }
  const std::string& tempPath() const { return temp_; }

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;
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
// Copies source to target through an AtomicFile. Raises on failure.
void CopyFileAtomically(const std::string& sourcePath, const std::string& targetPath);

// Removes every temporary file still open by an AtomicFile. Safe to call
// from a signal handler (uses only unlink on fixed buffers).
void RemovePendingTempFiles() noexcept;

// Test hook: when set, Write fails with DiskFull after this many bytes in
// total (negative: off). Lets tests see what a full disk does.
void SetWriteFailureAfterBytesForTesting(long long bytes);

}  // namespace tv
