// GIF LZW decoding: turns one frame's image data into palette indices.
#pragma once

#include <cstdint>
#include <span>

#include "gif/map_bytes8.h"
#include "imaging/dib.h"

namespace tv {

// Decodes the LZW codes in Data (the frame's data sub-blocks already
// joined, without their size bytes) into the 8-bit surface DIBXOR, in
// interlaced row order (start rows 0, 4, 2, 1; steps 8, 8, 4, 2) when
// Interlaced is set, whatever the height, else row by row. CodeSize is the
// minimum code size byte of the image (1..11; other values decode nothing;
// with 9..11 a pixel code above 255 is corrupt data).
//
// Lenient by design: a code above the next free code, data that ends early
// or a missing end code end decoding quietly; pixels written so far stay
// and the rest of the surface keeps its content. A stream need not begin
// with a Clear code, and a Clear code directly after another is a Clear
// code. Pixels beyond the last row are ignored. Nothing is allocated.
// Returns the number of pixels written.
std::int64_t GIFLZWDecode(cDIB& DIBXOR, bool Interlaced, std::uint8_t CodeSize, std::span<const std::uint8_t> Data);

}  // namespace tv
