// GIF LZW encoding: compresses one frame's palette indices.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/dib.h"

namespace tv {

// Compresses the 8-bit surface DIBXOR and appends the codes to Out as data
// sub-blocks of at most 254 bytes each (the caller writes the minimum code
// size byte before and the 0 terminator after). InitialBits is the code
// size + 1 (3..9, else InvalidProcedureCall); every pixel index must be below 2^(InitialBits - 1).
// Rows are read in interlaced order (start rows 0, 4, 2, 1; steps 8, 8, 4,
// 2) when Interlaced is set, whatever the height. Nothing is written for a
// surface that is not 8 bits per pixel.
//
// The coder is the classic hashing LZW compressor: strings are found in an
// open-addressed table of 5003 slots keyed by (prefix code, pixel), with a
// secondary probe step; code widths grow to 12 bits and a Clear code is sent
// when all 4096 codes are in use.
void GIFLZWEncode(std::vector<std::uint8_t>& Out, const cDIB& DIBXOR, std::int32_t InitialBits, bool Interlaced);

// The most bytes of sub-blocks GIFLZWEncode (or any coder that sends at
// most one code of at most 12 bits per pixel, a Clear code at most every
// 1024 codes, and sub-blocks of 254 bytes or more) can append for an image
// of `pixels` pixels, for reserving memory before coding. Noise can take
// 1.5 bytes a pixel, more than the index surface itself.
std::int64_t LzwDataBytesBound(std::int64_t pixels);

}  // namespace tv
