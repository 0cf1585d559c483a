// GIF LZW encoding: the greedy coder (the longest match each time, the
// table cleared as soon as it is full). The file writer codes a frame's
// surface with it; the thorough planner measures its candidates with it
// and, for the images it keeps, tries the flexible coder (lzw_flexible.h)
// against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gif/lzw_string_table.h"
#include "imaging/dib.h"

namespace tv {

// Compresses the 8-bit surface DIBXOR and appends the codes to Out as data
// sub-blocks of at most 254 bytes each (the caller writes the minimum code
// size byte before and the 0 terminator after). InitialBits is the code
// size + 1 (3..9, else InvalidProcedureCall); every pixel index must be below 2^(InitialBits - 1).
// Rows are read in stored order (gif/interlace.h). Nothing is written for
// a surface that is not 8 bits per pixel.
//
// Strings are found in the classic open-addressed table of 5003 slots keyed
// by (prefix code, pixel) with a secondary probe step. Its probing stops at
// the entry of code 0 followed by index 0 and may reuse that slot, so now
// and then a string is coded again as new: the files written so far have
// those bytes, and the writer keeps them.
void GIFLZWEncode(std::vector<std::uint8_t>& Out, const cDIB& DIBXOR, std::int32_t InitialBits, bool Interlaced);

// Codes indices (each below 2^codeSize, codeSize 2..8) as one GIF LZW code
// stream, a Clear code first and the end code last, appended to data
// without sub-block framing (or only counted with data null). Returns the
// bit count; with a limit, coding stops and returns UINT64_MAX once the
// bits pass it. The strings are found exactly (lzw_string_table.h); each
// thread keeps its table (kGreedyLzwThreadBytes) for the next call.
std::uint64_t EncodeLzwGreedy(std::span<const std::uint8_t> indices, int codeSize, std::vector<std::uint8_t>* data,
                              std::uint64_t limit = UINT64_MAX);
inline constexpr std::size_t kGreedyLzwThreadBytes = sizeof(LzwStringTable);

// The most bytes of sub-blocks GIFLZWEncode (or any coder that sends at
// most one code of at most 12 bits per pixel, a Clear code at most every
// 1024 codes, and sub-blocks of 254 bytes or more) can append for an image
// of `pixels` pixels, for reserving memory before coding. Noise can take
// 1.5 bytes a pixel, more than the index surface itself.
std::int64_t LzwDataBytesBound(std::int64_t pixels);

}  // namespace tv
