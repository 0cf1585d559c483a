/*
 * Finds the EXIF Orientation value in an APP1 payload and uses it to place each decoded row where
 * it belongs in the upright picture. ReadExifOrientation walks the TIFF header and the first IFD
 * through a small reader that handles either byte order and checks every offset. PlaceOrientedRow
 * is then called once per stored row with that value. The value picks where stored pixel 0 of the
 * row lands and how far apart its pixels land.
 */
#include "jpeg/exif_orientation.h"

#include <cstddef>
#include <cstring>

namespace tv {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

struct TiffReader {
  const std::uint8_t* data;  // start of the TIFF header
  std::size_t size;
  bool bigEndian;

  bool U16(std::size_t at, std::uint16_t& value) const {
    // Testing at > size first keeps size - at from wrapping; for example, with size 10, at 9 fails
    // because only 1 byte remains.
    if (at > size || size - at < 2) return false;
    value = bigEndian ? static_cast<std::uint16_t>(data[at] << 8 | data[at + 1])
                      : static_cast<std::uint16_t>(data[at + 1] << 8 | data[at]);
    return true;
  }
  bool U32(std::size_t at, std::uint32_t& value) const {
    if (at > size || size - at < 4) return false;
    const std::uint8_t* p = data + at;
    value = bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                      : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
    return true;
  }
};

}  // namespace

int ReadExifOrientation(const std::uint8_t* app1, std::size_t size) {
  // The 6-byte "Exif\0\0" prefix plus the 8-byte TIFF header must be present, because bytes 0 and
  // 1 of the TIFF data are read without the reader's checks.
  if (!app1 || size < 6 + 8 || std::memcmp(app1, "Exif\0\0", 6) != 0) return kOrientationUpright;
  TiffReader tiff{app1 + 6, size - 6, false};
  if (tiff.data[0] == 'M' && tiff.data[1] == 'M') tiff.bigEndian = true;
  else if (tiff.data[0] != 'I' || tiff.data[1] != 'I') return kOrientationUpright;
  std::uint16_t magic = 0;
  std::uint32_t ifd = 0;
  if (!tiff.U16(2, magic) || magic != 42 || !tiff.U32(4, ifd)) return kOrientationUpright;
  std::uint16_t entries = 0;
  if (!tiff.U16(ifd, entries)) return kOrientationUpright;
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Each 12-byte entry follows the 2-byte count, and the sum is taken in size_t.
    const std::size_t entry = std::size_t{ifd} + 2 + std::size_t{i} * 12;
    std::uint16_t tag = 0, type = 0, value = 0;
    std::uint32_t count = 0;
    // A truncated entry ends the search, since later entries would lie further out.
    if (!tiff.U16(entry, tag) || !tiff.U16(entry + 2, type) || !tiff.U32(entry + 4, count)) break;
    if (tag != kOrientationTag) continue;
    // The value must be a SHORT, read from the first two bytes of the value field at entry + 8.
    if (type != kTypeShort || count < 1 || !tiff.U16(entry + 8, value)) return kOrientationUpright;
    return value >= 1 && value <= 8 ? value : kOrientationUpright;
  }
  return kOrientationUpright;
}

void PlaceOrientedRow(int orientation, std::uint32_t width, std::uint32_t height, int components, std::uint32_t y,
                      const std::uint8_t* row, std::uint8_t* upright) {
  using Offset = std::ptrdiff_t;
  const Offset W = width, H = height, C = components, Y = y;
  // Where stored pixel (0, y) lands and how far stored pixel x + 1 lands
  // from stored pixel x, in bytes of the upright buffer.
  Offset start = 0, step = C;
  switch (orientation) {
    case 2: start = (Y * W + W - 1) * C; step = -C; break;
    case 3: start = ((H - 1 - Y) * W + W - 1) * C; step = -C; break;
    case 4: start = (H - 1 - Y) * W * C; step = C; break;
    case 5: start = Y * C; step = H * C; break;
    // Stored (x, y) lands at upright row x, column H-1-y; with W=4, H=3 and y=0, start is 2C and
    // each pixel moves 3C further.
    case 6: start = (H - 1 - Y) * C; step = H * C; break;
    case 7: start = ((W - 1) * H + H - 1 - Y) * C; step = -H * C; break;
    case 8: start = ((W - 1) * H + Y) * C; step = -H * C; break;
    default: start = Y * W * C; step = C; break;
  }
  std::uint8_t* out = upright + start;
  // This covers the upright case and case 4, where the row stays contiguous left to right.
  if (step == C) {
    std::memcpy(out, row, static_cast<std::size_t>(W * C));
    return;
  }
  if (C == 3) {
    for (Offset x = 0; x < W; ++x, out += step, row += 3) {
      out[0] = row[0];
      out[1] = row[1];
      out[2] = row[2];
    }
  } else if (C == 1) {
    for (Offset x = 0; x < W; ++x, out += step) *out = row[x];
  } else {
    for (Offset x = 0; x < W; ++x, out += step, row += C) std::memcpy(out, row, static_cast<std::size_t>(C));
  }
}

}  // namespace tv
