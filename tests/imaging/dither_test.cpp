/*
 * Tests DitherTo8bpp, which turns a 32-bit surface into an 8-bit one by ordered dithering with 4x4
 * offset matrices. Mode 0 quantises each channel to 6 levels and indexes a 216-colour halftone
 * cube. Mode 1 quantises to 16 levels and maps through a 4096-entry lookup into an optimal palette
 * built from a reduced copy of the picture. The mode is per thread, so tests that change it set it
 * back to 0 before they end.
 */
#include "imaging/dither8bpp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "base/error.h"
#include "imaging/pal8bpp.h"

namespace tv {
namespace {

// Addresses memory rows directly, not picture rows. The fourth byte is set to a non-zero value to
// show that it is ignored.
void Put(cDIB& d, int x, int memRow, int r, int g, int b) {
  std::uint8_t* p = d.Row(memRow) + 4 * x;
  p[0] = static_cast<std::uint8_t>(b);
  p[1] = static_cast<std::uint8_t>(g);
  p[2] = static_cast<std::uint8_t>(r);
  p[3] = 0x5A;  // ignored
}

// level6 rounds v/51 to the nearest level and clamps to 0..5: 26/51 ≈ 0.51 gives 1 and 280 clamps
// to 5. level16 rounds v/17 and clamps to 0..15: 8/17 gives 0 and 9/17 gives 1. Cube index 1 + 6 +
// 36 (level 1 in each channel) maps to entry 43.
TEST(Dither, TablesHoldTheQuantisers) {
  InitDitherTables();
  const DitherTables& t = GetDitherTables();
  EXPECT_EQ(t.level6(74), 1);
  EXPECT_EQ(t.level6(26), 1);
  EXPECT_EQ(t.level6(48), 1);
  EXPECT_EQ(t.level6(0), 0);
  EXPECT_EQ(t.level6(25), 0);  // 25/51 < 0.5
  EXPECT_EQ(t.level6(-51), 0);
  EXPECT_EQ(t.level6(280), 5);
  EXPECT_EQ(t.level16(-8), 0);
  EXPECT_EQ(t.level16(8), 0);
  EXPECT_EQ(t.level16(9), 1);
  EXPECT_EQ(t.level16(255), 15);
  EXPECT_EQ(t.level16(262), 15);
  EXPECT_EQ(t.HalftoneIndex[1 + 6 + 36], 43);
  EXPECT_EQ(t.HalftoneIndex[215], 215);
  EXPECT_EQ(t.OffsetMatrix16[3][0], 16);
  EXPECT_EQ(t.OffsetMatrix6[0][0], 3);
}

// Each channel gets bias 26 minus the matrix offset: 51 + 26 - 3 = 74 and 51 + 26 - 51 = 26 are
// both level 1, giving entry 43, while 25 + 26 - 41 = 10 is level 0, giving entry 0. Entries 216
// to 255 stay black.
TEST(Dither, HalftoneModeFollowsTheMatrix) {
  SetDitherPaletteMode(0);
  cDIB src;
  ASSERT_TRUE(src.Create(1, 4, 32));
  Put(src, 0, 0, 51, 51, 51);  // offset 3
  Put(src, 0, 3, 51, 51, 51);  // offset 51
  Put(src, 0, 1, 25, 25, 25);  // offset 41: Level6(10) = 0
  Put(src, 0, 2, 25, 25, 25);  // offset 13: Level6(38) = 1
  cDIB dst;
  DitherTo8bpp(src, dst);
  ASSERT_EQ(dst.BPP(), 8);
  EXPECT_EQ(dst.Row(0)[0], 43);
  EXPECT_EQ(dst.Row(3)[0], 43);
  EXPECT_EQ(dst.Row(1)[0], 0);
  EXPECT_EQ(dst.Row(2)[0], 43);
  std::vector<std::uint8_t> pal;
  dst.GetPalette(pal);
  ASSERT_EQ(pal.size(), 1024u);
  EXPECT_EQ(pal[4 * 43 + 2], 51);
  for (int i = 216; i < 256; ++i) EXPECT_EQ(pal[4 * i] | pal[4 * i + 1] | pal[4 * i + 2], 0) << i;
}

// With only black and white present, every pixel's table red equals its source red exactly.
TEST(Dither, OptimalModeMapsExtremesAndKeepsTwoColourImagesExact) {
  SetDitherPaletteMode(1);
  cDIB src;
  ASSERT_TRUE(src.Create(9, 7, 32));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      const int v = ((x * 3 + y) % 5 == 0) ? 255 : 0;
      Put(src, x, y, v, v, v);
    }
  cDIB dst;
  DitherTo8bpp(src, dst);
  std::vector<std::uint8_t> pal;
  dst.GetPalette(pal);
  ASSERT_EQ(pal.size(), 1024u);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      const std::uint8_t index = dst.Row(y)[x];
      EXPECT_EQ(pal[4 * index + 2], src.Row(y)[4 * x + 2]) << x << "," << y;
    }
  // Two colours: entries 2..255 of the table are black.
  for (int i = 2; i < 256; ++i) EXPECT_EQ(pal[4 * i] | pal[4 * i + 1] | pal[4 * i + 2], 0) << i;
  SetDitherPaletteMode(0);
}

// The kernel written straight from its definition, one pixel at a time,
// with the palette made the long way (whole copy of the picture, fitted
// size, Resize), against the table-driven loop.
TEST(Dither, MatchesTheDirectFormulaOnNoise) {
  // Fixed seed, so the noise is the same on every run.
  std::mt19937 rng(99);
  for (int mode : {0, 1}) {
    for (auto [w, h] : {std::pair{37, 23}, std::pair{301, 170}, std::pair{3, 1}}) {
      cDIB src;
      ASSERT_TRUE(src.Create(w, h, 32));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Put(src, x, y, rng() & 255, (x * 255) / w, rng() & 255);
      SetDitherPaletteMode(mode);
      cDIB dst;
      DitherTo8bpp(src, dst);

      cPal8bpp pal;
      std::uint8_t map[4096];
      if (mode == 1) {
        cDIB copy;
        // Builds the reference palette from a forced 32-bit copy, stretched to fit 150x150 and
        // reduced to at most 256 colours.
        copy.CreateFromStdPicture(src.Image(), true);
        std::int32_t bx, by, bw, bh;
        copy.GetBestFitInfo(150, 150, bx, by, bw, bh, false);
        copy.Resize(bw, bh, true);
        pal.CreateOptimal(copy, 256, 8, 1, 1, 1);
        // Index i packs three 4-bit levels, red + 16 green + 256 blue, each scaled back by 17 to a
        // 0..255 value.
        for (int i = 0; i < 4096; ++i)
          map[i] = pal.ClosestIndex(static_cast<std::uint8_t>(17 * (i & 15)),
                                    static_cast<std::uint8_t>(17 * ((i >> 4) & 15)),
                                    static_cast<std::uint8_t>(17 * (i >> 8)));
      } else {
        pal.CreateHalftone(4);
      }
      std::vector<std::uint8_t> table;
      dst.GetPalette(table);
      ASSERT_EQ(0, std::memcmp(table.data(), pal.lpPalette(), 1024)) << mode << " " << w;

      const DitherTables& t = GetDitherTables();
      int wrong = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const std::uint8_t* p = src.Row(y) + 4 * x;
          std::uint8_t want;
          if (mode == 1) {
            // Mode 1 uses bias 8 with the 16-level matrix, and mode 0 uses bias 26 with the
            // 6-level one.
            const int d = t.OffsetMatrix16[y % 4][x % 4];
            want = map[t.level16(p[2] + 8 - d) + 16 * t.level16(p[1] + 8 - d) + 256 * t.level16(p[0] + 8 - d)];
          } else {
            const int d = t.OffsetMatrix6[y % 4][x % 4];
            want = t.HalftoneIndex[t.level6(p[2] + 26 - d) + 6 * t.level6(p[1] + 26 - d) +
                                   36 * t.level6(p[0] + 26 - d)];
          }
          if (dst.Row(y)[x] != want) ++wrong;
        }
      EXPECT_EQ(wrong, 0) << "mode " << mode << " " << w << "x" << h;
    }
  }
  SetDitherPaletteMode(0);
}

// Only 32-bit sources are accepted: an empty surface and a 24-bit one both throw.
TEST(Dither, RefusesOtherDepthsAndHandlesOddShapes) {
  cDIB src, dst;
  EXPECT_THROW(DitherTo8bpp(src, dst), Error);
  ASSERT_TRUE(src.Create(4, 4, 24));
  EXPECT_THROW(DitherTo8bpp(src, dst), Error);

  // A long thin picture fits 150 x 0: the sample keeps one row.
  SetDitherPaletteMode(1);
  cDIB thin;
  ASSERT_TRUE(thin.Create(2000, 1, 32));
  for (int x = 0; x < 2000; ++x) Put(thin, x, 0, x & 255, 0, 0);
  DitherTo8bpp(thin, dst);
  EXPECT_EQ(dst.Width(), 2000);
  // Source and target the same surface.
  DitherTo8bpp(thin, thin);
  EXPECT_EQ(thin.BPP(), 8);
  SetDitherPaletteMode(0);
}

// A fresh thread sees mode 0 even though this thread has set 1.
TEST(Dither, PaletteModeIsPerThread) {
  SetDitherPaletteMode(1);
  std::int32_t seen = -1;
  std::thread([&] { seen = GetDitherPaletteMode(); }).join();
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(GetDitherPaletteMode(), 1);
  SetDitherPaletteMode(0);
}

}  // namespace
}  // namespace tv
