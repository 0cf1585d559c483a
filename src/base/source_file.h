// Opening a file the user listed, for reading. Only regular files are
// read: a FIFO would block the run, a device (a link to /dev/zero) would
// be read without end. The kind is checked before the file is opened, and
// again on the opened descriptor (it may have been swapped in between);
// the open never blocks. Reads never go past the size the file had when it
// was opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv {

class SourceFile {
 public:
  // Raises FileNotFound (missing), PermissionDenied, PathFileAccessError
  // (a folder, a FIFO, a device, a socket, a path too long) with a
  // description that names the path.
  explicit SourceFile(const std::string& path);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  int fd() const { return fd_; }
  // The size at the time of opening; no read goes past it.
  std::uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }

  // Reads up to count bytes from offset (fewer at the end of the file, or
  // when it shrank meanwhile). Raises DeviceIoError.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const;
  // The whole file. A file larger than maxBytes is refused with
  // OutOfMemory before anything is read.
  std::vector<std::uint8_t> ReadAll(std::int64_t maxBytes) const;

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Raises as SourceFile does when the path names something other than a
// regular file (a folder, a FIFO, a device, a socket); a path that is
// missing or cannot be looked at passes, for the open to report. For
// callers whose own open only says that it failed.
void RefuseNonRegularFile(const std::string& path);

// The whole file, refused above the per-file memory limit (limits.h).
std::vector<std::uint8_t> ReadSourceFile(const std::string& path);

// Copies a source into a new private file (mode 0600), replacing what is
// at `to` without following a link there. For work copies that never
// become results; results go through safe_write.h. Raises as SourceFile
// does, and DeviceIoError or DiskFull on a failed write.
void CopySourceToWorkFile(const std::string& from, const std::string& to);

}  // namespace tv
