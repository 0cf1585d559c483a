#include "imaging/picture_loader.h"

#include <algorithm>
#include <vector>

#include "base/error.h"
#include "base/limits.h"
#include "base/source_file.h"
#include "imaging/bmp_reader.h"

namespace tv {
namespace {

constexpr std::size_t kHeadBytes = 64 * 1024;

}  // namespace

StdPicture LoadPicture(const std::string& path) {
  // A regular file only: a FIFO or a device is refused before it is opened.
  const SourceFile file(path);
  const std::uint64_t fileSize = file.size();

  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeadBytes)));
  data.resize(file.ReadAt(0, data.data(), data.size()));
  if (!LooksLikeBmp(data)) Raise(ErrorNumber::InvalidPicture, "Invalid picture: not a BMP file");
  // The headers ask for no more than the file holds, and the part read
  // stays within the per-file memory limit.
  const std::uint64_t needed = BmpBytesNeeded(data, fileSize);
  if (needed > static_cast<std::uint64_t>(MaxDocumentBytes()))
    Raise(ErrorNumber::OutOfMemory,
          FileTooLargeText(static_cast<std::int64_t>(needed), MaxDocumentBytes()) + " (" + path + ")");
  if (needed > data.size()) {
    data.resize(static_cast<std::size_t>(needed));
    data.resize(file.ReadAt(0, data.data(), data.size()));
  }
  return DecodeBmp(data, fileSize);
}

}  // namespace tv
