/*
 * Opens a listed file for reading and reads it by position. The constructor first tries a
 * descriptor the run already bound for the path. Otherwise it checks the path with stat, opens it
 * without blocking and checks the opened descriptor again, so only a regular file is kept, and it
 * records the size at that moment. ReadAt and ReadAll never read past that size.
 * CopySourceToWorkFile streams a SourceFile through ReadAt into a new 0600 file and removes that
 * file on any failure.
 */
#include "base/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/error.h"
#include "base/file_access.h"
#include "base/limits.h"

namespace tv {
using file_access::RaiseNotRegular;
using file_access::RaiseOpenError;

SourceFile::SourceFile(const std::string& path) : path_(path) {
  // The file this run's work opened and judged already, when bound.
  fd_ = file_access::DuplicateBoundSource(path);
  // A bound descriptor is only sized here: the kind checks below run only when nothing is bound
  // for the path.
  if (fd_ >= 0) {
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0) {
      ::close(fd_);
      fd_ = -1;
      Raise(ErrorNumber::DeviceIoError, "Device I/O error: " + path);
    }
    size_ = static_cast<std::uint64_t>(opened.st_size);
    return;
  }
  struct stat before {};
  // An empty path is reported as ENOENT instead of being passed to stat.
  if (path.empty() || ::stat(path.c_str(), &before) != 0) RaiseOpenError(path, path.empty() ? ENOENT : errno);
  if (!S_ISREG(before.st_mode)) RaiseNotRegular(path, before.st_mode);
  // O_NONBLOCK: should a FIFO have been put in the file's place since the
  // check, the open returns at once instead of waiting for a writer.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) RaiseOpenError(path, errno);
  struct stat opened {};
  if (::fstat(fd_, &opened) != 0) {
    ::close(fd_);
    fd_ = -1;
    Raise(ErrorNumber::DeviceIoError, "Device I/O error: " + path);
  }
  // The check is repeated on the descriptor, because the path may name something else now than it
  // did at the stat.
  if (!S_ISREG(opened.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    RaiseNotRegular(path, opened.st_mode);
  }
  // Regular files ignore O_NONBLOCK; cleared anyway so reads are plain.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  size_ = static_cast<std::uint64_t>(opened.st_size);
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t SourceFile::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
  // An offset at or past the recorded size reads nothing. Otherwise count is cut so the read never
  // passes that size: size 100, offset 90 and count 64 read at most 10 bytes.
  if (offset >= size_) return 0;
  if (count > size_ - offset) count = static_cast<std::size_t>(size_ - offset);
  std::size_t done = 0;
  while (done < count) {
    // pread may return fewer bytes than asked; the loop goes on from where it stopped and retries
    // after EINTR.
    const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise(ErrorNumber::DeviceIoError, "Device I/O error: " + path_);
    }
    if (n == 0) break;  // the file shrank meanwhile
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::vector<std::uint8_t> SourceFile::ReadAll(std::int64_t maxBytes) const {
  // A negative maxBytes counts as 0, so any file that is not empty is refused.
  if (size_ > static_cast<std::uint64_t>(maxBytes < 0 ? 0 : maxBytes))
    Raise(ErrorNumber::OutOfMemory, FileTooLargeText(static_cast<std::int64_t>(size_), maxBytes) + " (" + path_ + ")");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size_));
  // The vector is shrunk to what ReadAt got, which is less when the file shrank after it was
  // opened.
  bytes.resize(ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

void RefuseNonRegularFile(const std::string& path) {
  struct stat st {};
  if (file_access::BoundSourceStatus(path, st)) return;  // judged when it was opened
  file_access::RaiseBoundSourceRefusal(path);
  // A stat that fails passes silently and leaves the error to the caller's own open.
  if (!path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) RaiseNotRegular(path, st.st_mode);
}

std::vector<std::uint8_t> ReadSourceFile(const std::string& path) {
  return SourceFile(path).ReadAll(MaxDocumentBytes());
}

void CopySourceToWorkFile(const std::string& from, const std::string& to) {
  SourceFile in(from);
  ::unlink(to.c_str());
  // O_EXCL with the unlink above: a link planted at `to` is never followed.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) RaiseOpenError(to, errno);
  // Any raise inside, from ReadAt or from a write, closes and removes the partial copy before the
  // error travels on.
  try {
    std::array<std::uint8_t, 1 << 16> buffer;
    for (std::uint64_t offset = 0;;) {
      const std::size_t n = in.ReadAt(offset, buffer.data(), buffer.size());
      if (n == 0) break;
      for (std::size_t written = 0; written < n;) {
        const ssize_t w = ::write(out, buffer.data() + written, n - written);
        if (w < 0) {
          if (errno == EINTR) continue;
          // ENOSPC and EDQUOT both become DiskFull; any other errno becomes DeviceIoError.
          Raise(errno == ENOSPC || errno == EDQUOT ? ErrorNumber::DiskFull : ErrorNumber::DeviceIoError);
        }
        written += static_cast<std::size_t>(w);
      }
      offset += n;
    }
  } catch (...) {
    ::close(out);
    ::unlink(to.c_str());
    throw;
  }
  // A failed close can mean lost writes, so the copy is removed in that case too.
  if (::close(out) != 0) {
    ::unlink(to.c_str());
    Raise(ErrorNumber::DeviceIoError, "Device I/O error: " + to);
  }
}

}  // namespace tv
