#include "gif/gif_metadata.h"

#include <algorithm>
#include <cstring>

namespace tv {
namespace {

constexpr std::uint8_t kExtension = 0x21;
constexpr std::uint8_t kImage = 0x2C;
constexpr std::uint8_t kCommentLabel = 0xFE;
constexpr std::uint8_t kApplicationLabel = 0xFF;

// Where the blocks after the logical screen start: past the header, the
// screen descriptor and the global colour table. 0 when the file is
// shorter.
std::size_t FirstBlock(std::span<const std::uint8_t> file) {
  if (file.size() < 13 || std::memcmp(file.data(), "GIF", 3) != 0) return 0;
  std::size_t at = 13;
  if (file[10] & 0x80) at += 3 * (std::size_t{1} << ((file[10] & 7) + 1));
  return at <= file.size() ? at : 0;
}

// Past a run of sub-blocks starting at `at` (its terminator included); 0
// when the file ends first.
std::size_t SkipSubBlocks(std::span<const std::uint8_t> file, std::size_t at) {
  while (at < file.size()) {
    const std::size_t size = file[at];
    if (size == 0) return at + 1;
    at += 1 + size;
  }
  return 0;
}

bool IsApplication(std::span<const std::uint8_t> file, std::size_t at, const char* id) {
  // introducer, label, 11, eleven bytes of identifier and code
  return file.size() - at >= 14 && file[at + 1] == kApplicationLabel && file[at + 2] == 11 &&
         std::memcmp(file.data() + at + 3, id, 11) == 0;
}

}  // namespace

void CollectGifMetadata(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& blocks) {
  std::size_t at = FirstBlock(file);
  if (at == 0) return;
  while (at < file.size()) {
    const std::uint8_t introducer = file[at];
    if (introducer == kExtension) {
      if (file.size() - at < 2) return;
      const std::size_t end = SkipSubBlocks(file, at + 2);
      if (end == 0) return;
      if (file[at + 1] == kCommentLabel || IsApplication(file, at, "XMP DataXMP"))
        blocks.insert(blocks.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                      file.begin() + static_cast<std::ptrdiff_t>(end));
      at = end;
    } else if (introducer == kImage) {
      if (file.size() - at < 11) return;
      std::size_t data = at + 10;
      if (file[at + 9] & 0x80) data += 3 * (std::size_t{1} << ((file[at + 9] & 7) + 1));
      if (data >= file.size()) return;
      at = SkipSubBlocks(file, data + 1);  // past the code size byte
      if (at == 0) return;
    } else {
      return;  // the trailer, or bytes no GIF block starts with
    }
  }
}

bool InsertGifMetadata(std::vector<std::uint8_t>& gif, std::span<const std::uint8_t> blocks) {
  std::size_t at = FirstBlock(gif);
  if (at == 0) return false;
  if (at < gif.size() && gif[at] == kExtension && IsApplication(gif, at, "NETSCAPE2.0")) {
    const std::size_t end = SkipSubBlocks(gif, at + 2);
    if (end == 0) return false;
    at = end;
  }
  gif.insert(gif.begin() + static_cast<std::ptrdiff_t>(at), blocks.begin(), blocks.end());
  return true;
}

}  // namespace tv
