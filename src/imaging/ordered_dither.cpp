// Ordered dithering to 8 bits per pixel.
//
// Per pixel and channel the level is Level(v + bias - d), d being the
// Bayer offset at (x mod 4, y mod 4); the three levels index a map of
// palette entries. Everything that depends only on (x mod 4, y mod 4) and
// the channel value is folded into tables before the loop, one table per
// matrix cell and channel, already scaled by the channel's weight in the
// map index. The loop then does three table reads, two adds and one map
// read per pixel, walking rows by the surface stride, with no calls and no
// mode tests inside. (The same shape as libjpeg's one-pass quantiser.)
#include <cstring>
#include <memory>
#include <vector>

#include "base/error.h"
#include "imaging/dither8bpp.h"
#include "imaging/pal8bpp.h"

namespace tv {
namespace {

thread_local std::int32_t tDitherPaletteMode = 0;

DitherTables BuildTables() {
  DitherTables t{};
  static constexpr std::int32_t kM16[4][4] = {{1, 9, 3, 11}, {13, 5, 15, 7}, {4, 12, 2, 10}, {16, 8, 14, 6}};
  static constexpr std::int32_t kM6[4][4] = {{3, 29, 10, 35}, {41, 16, 48, 22}, {13, 38, 6, 32}, {51, 26, 45, 19}};
  std::memcpy(t.OffsetMatrix16, kM16, sizeof kM16);
  std::memcpy(t.OffsetMatrix6, kM6, sizeof kM6);
  std::uint8_t counter = 0;
  for (int b = 0; b < 6; ++b)
    for (int g = 0; g < 6; ++g)
      for (int r = 0; r < 6; ++r) t.HalftoneIndex[r + 6 * g + 36 * b] = counter++;
  for (int k = -51; k <= 280; ++k) {
    std::int64_t level = RoundHalfEven(k / 51.0);
    t.Level6[k + 51] = static_cast<std::uint8_t>(level < 0 ? 0 : level > 5 ? 5 : level);
  }
  t.Level16[0] = 0;  // argument -8
  for (int k = -7; k <= 262; ++k) {
    std::int64_t level = RoundHalfEven(k / 17.0);
    t.Level16[k + 8] = static_cast<std::uint8_t>(level < 0 ? 0 : level > 15 ? 15 : level);
  }
  return t;
}

// Per-cell channel tables: index contribution of a channel value at each
// (x mod 4, y mod 4).
struct CellTables {
  std::uint16_t red[4][4][256];
  std::uint16_t green[4][4][256];
  std::uint16_t blue[4][4][256];
};

void RunKernel(const cDIB& source, cDIB& target, const CellTables& cells, const std::uint8_t* map) {
  const std::int32_t width = source.Width();
  const std::int32_t height = source.Height();
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = source.Row(y);
    std::uint8_t* out = target.Row(y);
    const int cy = y & 3;
    const std::uint16_t(*R)[256] = cells.red[cy];
    const std::uint16_t(*G)[256] = cells.green[cy];
    const std::uint16_t(*B)[256] = cells.blue[cy];
    std::int32_t x = 0;
    for (; x + 4 <= width; x += 4, in += 16) {
      out[x] = map[R[0][in[2]] + G[0][in[1]] + B[0][in[0]]];
      out[x + 1] = map[R[1][in[6]] + G[1][in[5]] + B[1][in[4]]];
      out[x + 2] = map[R[2][in[10]] + G[2][in[9]] + B[2][in[8]]];
      out[x + 3] = map[R[3][in[14]] + G[3][in[13]] + B[3][in[12]]];
    }
    for (int c = 0; x < width; ++x, ++c, in += 4) out[x] = map[R[c][in[2]] + G[c][in[1]] + B[c][in[0]]];
  }
}

}  // namespace

const DitherTables& GetDitherTables() {
  static const DitherTables tables = BuildTables();  // thread-safe one-time build
  return tables;
}

void InitDitherTables() { GetDitherTables(); }

void SetDitherPaletteMode(std::int32_t mode) { tDitherPaletteMode = mode; }
std::int32_t GetDitherPaletteMode() { return tDitherPaletteMode; }

void DitherTo8bpp(const cDIB& source, cDIB& target) {
  if (!source.hDIB() || source.BPP() != 32)
    Raise(ErrorNumber::InvalidProcedureCall, "Invalid procedure call or argument: the source is not a 32-bit bitmap");
  if (&source == &target) {
    // Re-creating the target would free the source under the loop.
    cDIB copy;
    source.CloneTo(copy);
    DitherTo8bpp(copy, target);
    return;
  }
  const DitherTables& t = GetDitherTables();
  const bool optimal = tDitherPaletteMode == 1;

  cPal8bpp palette;
  std::array<std::uint8_t, 4096> inverseMap{};
  if (optimal) {
    // The palette comes from a copy scaled (nearest neighbour) to fit
    // 150 x 150. Stretching the source straight into a surface of the
    // fitted size gives the same pixels as copying it whole first and
    // resizing the copy, without two full-size copies.
    std::int32_t bfx = 0, bfy = 0, bfW = 0, bfH = 0;
    source.GetBestFitInfo(150, 150, bfx, bfy, bfW, bfH, false);
    // A very long thin picture would round one side to 0 and leave no
    // palette at all; keep at least one pixel.
    if (bfW < 1) bfW = 1;
    if (bfH < 1) bfH = 1;
    cDIB sample;
    if (!sample.Create(bfW, bfH, 32)) Raise(ErrorNumber::OutOfMemory);
    source.Stretch(sample, 0, 0, bfW, bfH);
    palette.CreateOptimal(sample, 256, 8, 1.0f, 1.0f, 1.0f);
    for (int b = 0; b < 16; ++b)
      for (int g = 0; g < 16; ++g)
        for (int r = 0; r < 16; ++r)
          inverseMap[r + 16 * g + 256 * b] = palette.ClosestIndex(static_cast<std::uint8_t>(17 * r),
                                                                 static_cast<std::uint8_t>(17 * g),
                                                                 static_cast<std::uint8_t>(17 * b));
  } else {
    palette.CreateHalftone(4);
  }

  std::vector<std::uint8_t> colours(palette.lpPalette(), palette.lpPalette() + 1024);
  if (!target.Create(source.Width(), source.Height(), 8)) Raise(ErrorNumber::OutOfMemory);
  target.SetPalette(colours);

  auto cells = std::make_unique<CellTables>();
  for (int cy = 0; cy < 4; ++cy)
    for (int cx = 0; cx < 4; ++cx)
      for (int v = 0; v < 256; ++v) {
        std::uint16_t lr, lg, lb;
        if (optimal) {
          const std::uint16_t level = t.level16(v + 8 - t.OffsetMatrix16[cy][cx]);
          lr = level;
          lg = static_cast<std::uint16_t>(16 * level);
          lb = static_cast<std::uint16_t>(256 * level);
        } else {
          const std::uint16_t level = t.level6(v + 26 - t.OffsetMatrix6[cy][cx]);
          lr = level;
          lg = static_cast<std::uint16_t>(6 * level);
          lb = static_cast<std::uint16_t>(36 * level);
        }
        cells->red[cy][cx][v] = lr;
        cells->green[cy][cx][v] = lg;
        cells->blue[cy][cx][v] = lb;
      }
  RunKernel(source, target, *cells, optimal ? inverseMap.data() : t.HalftoneIndex);
}

}  // namespace tv
