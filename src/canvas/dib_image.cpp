/*
 * Converts a cDIB surface into a QImage, turning its bottom-up rows top-down. Depths of 8 bits and
 * below become an indexed image with a table of 2^bpp colours, and 16, 24 and 32 bits become
 * RGB32. A missing or empty surface, a failed allocation or another depth above 8 gives a null
 * image.
 */
#include "canvas/dib_image.h"

#include <cstring>

namespace tv {
namespace {

QRgb TableColour(const cDIB& dib, int index) {
  // An index past the surface's table gives black instead of a read past its end. Each entry is
  // four bytes with blue first.
  if (index >= dib.ColorTableEntries()) return qRgb(0, 0, 0);
  const std::uint8_t* e = dib.ColorTable() + 4 * index;
  return qRgb(e[2], e[1], e[0]);
}

}  // namespace

QImage DibToImage(const cDIB& dib) {
  if (!dib.hDIB() || dib.Width() <= 0 || dib.Height() <= 0) return {};
  const int w = dib.Width();
  const int h = dib.Height();
  const int bpp = dib.BPP();

  if (bpp <= 8) {
    QImage image(w, h, QImage::Format_Indexed8);
    if (image.isNull()) return {};
    // All 2^bpp entries are filled, so every possible pixel value has a colour.
    const int entries = 1 << bpp;
    QList<QRgb> table(entries);
    for (int i = 0; i < entries; ++i) table[i] = TableColour(dib, i);
    image.setColorTable(table);
    for (int y = 0; y < h; ++y) {
      // Memory row 0 is the bottom picture row.
      const std::uint8_t* src = dib.Row(h - 1 - y);
      uchar* dst = image.scanLine(y);
      if (bpp == 8) {
        std::memcpy(dst, src, static_cast<std::size_t>(w));
        continue;
      }
      // 4 and 1 bits: packed most significant bits first.
      const int perByte = 8 / bpp;
      const int mask = (1 << bpp) - 1;
      for (int x = 0; x < w; ++x) {
        // Pixel x sits in byte x / perByte. At 4 bits, x = 3 is byte 1 with shift 8 - 4 * 2 = 0,
        // which is the low nibble.
        const int shift = 8 - bpp * (x % perByte + 1);
        dst[x] = static_cast<uchar>((src[x / perByte] >> shift) & mask);
      }
    }
    return image;
  }

  QImage image(w, h, QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = dib.Row(h - 1 - y);
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    switch (bpp) {
      case 32:
        for (int x = 0; x < w; ++x, src += 4) dst[x] = qRgb(src[2], src[1], src[0]);
        break;
      case 24:
        for (int x = 0; x < w; ++x, src += 3) dst[x] = qRgb(src[2], src[1], src[0]);
        break;
      case 16:
        // 5-5-5, little-endian words: x RRRRR GGGGG BBBBB. Five bits are
        // widened by repeating their top bits so white stays white.
        for (int x = 0; x < w; ++x, src += 2) {
          const unsigned v = static_cast<unsigned>(src[0]) | (static_cast<unsigned>(src[1]) << 8);
          const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
          // Widening examples: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
          dst[x] = qRgb(static_cast<int>((r << 3) | (r >> 2)), static_cast<int>((g << 3) | (g >> 2)),
                        static_cast<int>((b << 3) | (b >> 2)));
        }
        break;
      default:
        return {};
    }
  }
  return image;
}

}  // namespace tv
