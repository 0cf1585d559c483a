// GIF LZW coding by flexible parsing, for the final coding of the thorough
// mode's frames: a code may stand for a shorter string than the longest one
// in the table when that lets the codes after it cover more pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gif/lzw_string_table.h"

namespace tv {

// Codes indices (each below 2^codeSize, codeSize 2..8) as a GIF LZW code
// stream: a Clear code first, the end code last, codes packed least
// significant bit first. Without a limit the stream is the smaller of a
// flexible parse (with the table cleared where measuring says a fresh one
// codes what follows in fewer bits) and the greedy one (EncodeLzwGreedy),
// so it is never larger than the greedy coder's.
//
// Appends the bytes to data (or only counts with data null) and returns
// the bit count, end code included. A limit is the bits of the caller's
// own coding: then only the flexible parse is tried, and nothing is
// appended and UINT64_MAX returned unless it has fewer bits than limit.
//
// Not for the planner's size estimates: it takes several times as long as
// the greedy coder. Each thread keeps its tables (kFlexibleLzwThreadBytes)
// for the next call.
std::uint64_t EncodeLzwFlexible(std::span<const std::uint8_t> indices, int codeSize, std::vector<std::uint8_t>* data,
                                std::uint64_t limit = UINT64_MAX);

// Memory a thread's coder holds once used: two string tables and the
// lookahead's path.
inline constexpr std::size_t kFlexibleLzwThreadBytes = 2 * sizeof(SparseLzwStringTable) + 4097 * 2;

}  // namespace tv
