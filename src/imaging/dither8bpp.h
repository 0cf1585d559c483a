// mDither8bpp: reduces a 32-bit surface to an 8-bit one of the same size
// by 4 x 4 ordered (Bayer) dithering, with either an optimal palette of up
// to 256 colours computed from a copy scaled to fit 150 x 150 (mode 1) or
// the 216-colour halftone cube (mode 0).
//
// Threads: the lookup tables are built once and never change, so every
// thread shares them. The palette mode is kept per thread (thread_local):
// a batch worker sets its own mode before each file and no other thread
// sees it, so parallel batches need no locking. The per-call map of
// nearest palette entries lives in the call, not in the module.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/dib.h"

namespace tv {

struct DitherTables {
  std::int32_t OffsetMatrix16[4][4];  // [y mod 4][x mod 4], 1..16
  std::int32_t OffsetMatrix6[4][4];   // the same scaled by 51/16
  std::uint8_t Level16[271];          // arguments -8..262 at [k + 8]: 0..15
  std::uint8_t Level6[332];           // arguments -51..280 at [k + 51]: 0..5
  std::uint8_t HalftoneIndex[216];    // r + 6g + 36b -> halftone palette entry

  std::uint8_t level16(int k) const { return Level16[k + 8]; }
  std::uint8_t level6(int k) const { return Level6[k + 51]; }
};

// Builds the tables (once per program; later calls do nothing). DitherTo8bpp
// builds them itself if nobody did.
void InitDitherTables();
const DitherTables& GetDitherTables();

// 0 = halftone palette, 1 = optimal palette; 0 in every new thread. Any
// value other than 1 dithers with the halftone palette.
void SetDitherPaletteMode(std::int32_t mode);
std::int32_t GetDitherPaletteMode();

// Recreates target as an 8-bit surface of the source's size with a full
// 256-entry colour table (entries past the palette's colours are black)
// and writes every pixel. The source must be a 32-bit surface; anything
// else raises InvalidProcedureCall.
void DitherTo8bpp(const cDIB& source, cDIB& target);

}  // namespace tv
