#include "imaging/picture_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/error.h"
#include "imaging/bmp_reader.h"

namespace tv {
namespace {

constexpr std::size_t kHeadBytes = 64 * 1024;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads count bytes from offset 0; fewer when the file got shorter.
std::size_t ReadFrom(int fd, std::uint8_t* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise(ErrorNumber::DeviceIoError);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

StdPicture LoadPicture(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) Raise(ErrorNumber::FileNotFound, "File not found: " + path);
    Raise(ErrorNumber::PathFileAccessError, "Path/File access error: " + path);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    Raise(ErrorNumber::PathFileAccessError, "Path/File access error: " + path);
  const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);

  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeadBytes)));
  data.resize(ReadFrom(fd.get(), data.data(), data.size()));
  if (!LooksLikeBmp(data)) Raise(ErrorNumber::InvalidPicture, "Invalid picture: not a BMP file");
  const std::uint64_t needed = BmpBytesNeeded(data, fileSize);
  if (needed > data.size()) {
    data.resize(static_cast<std::size_t>(needed));
    data.resize(ReadFrom(fd.get(), data.data(), data.size()));
  }
  return DecodeBmp(data, fileSize);
}

}  // namespace tv
