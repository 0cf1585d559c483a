// StdPicture: a decoded picture as the picture loader hands it over and as
// cDIB::Image returns it. It plays the part of the platform's picture
// object: a bitmap of known width, height and depth with its own copy of
// the pixels, in the same memory layout as a cDIB of that depth (rows
// bottom-up, padded to 4 bytes; 32 bits B,G,R,x; 24 bits B,G,R; 16 bits
// 5-5-5; 8, 4 and 1 bits palette indices with a colour table of 2^bpp
// entries of B,G,R,0).
#pragma once

#include <cstdint>
#include <vector>

namespace tv {

struct StdPicture {
  std::int32_t width = 0;          // pixels per row, >= 1 when not empty
  std::int32_t height = 0;         // rows, >= 1 when not empty
  std::int32_t bpp = 0;            // layout depth: 1, 4, 8, 16, 24 or 32
  std::int32_t strideBytes = 0;    // ((width * bpp + 31) / 32) * 4
  // Bits per pixel of the file the picture came from (2-bit, bit-field and
  // RLE pictures are held in a wider layout). What CreateFromStdPicture
  // reports; equals bpp for pictures made by cDIB::Image.
  std::int32_t sourceBpp = 0;
  std::vector<std::uint8_t> bits;        // strideBytes * height bytes
  std::vector<std::uint8_t> colorTable;  // 4 * 2^bpp bytes for bpp <= 8, else empty

  bool Empty() const { return bits.empty() || width < 1 || height < 1; }
};

}  // namespace tv
