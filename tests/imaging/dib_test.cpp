/*
 * Tests the cDIB surface through its public calls: Create and its limits, BMP output to a file and
 * to a byte vector, best-fit placement, resizing, building from a StdPicture, cloning, clearing
 * and blits. Memory rows run bottom-up, so the helpers turn picture coordinates into memory rows
 * before reading or writing 32-bit pixels. Expected strides, offsets and file sizes follow from
 * rows padded to 4 bytes and from a colour table for depths of 8 bits or fewer. The process-wide
 * pixel limit is changed in one test and restored before it ends.
 */
#include "imaging/dib.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/error.h"
#include "support/test_support.h"

namespace tv {
namespace {

// Reads a little-endian 32-bit value at byte offset at; only the top byte is cast before shifting,
// because shifting a promoted int into bit 31 would overflow.
std::uint32_t LE32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Pixel (x, y) of a 32-bit surface in picture coordinates, as 0xRRGGBB.
std::uint32_t Pixel32(const cDIB& d, int x, int y) {
  // Picture row y is memory row Height-1-y: in a 10-row surface, y = 0 is Row(9). Each pixel takes
  // 4 bytes, stored B, G, R, then an unused byte.
  const std::uint8_t* p = d.Row(d.Height() - 1 - y) + 4 * x;
  return (p[2] << 16) | (p[1] << 8) | p[0];
}
// Writes B, G and R in that order and leaves the fourth byte as it was.
void SetPixel32(cDIB& d, int x, int y, std::uint32_t rgb) {
  std::uint8_t* p = d.Row(d.Height() - 1 - y) + 4 * x;
  p[0] = rgb & 0xFF;
  p[1] = (rgb >> 8) & 0xFF;
  p[2] = (rgb >> 16) & 0xFF;
}

// Stride is width times bits rounded up to whole bytes, then up to a multiple of 4: 33 pixels at 1
// bit is 33 bits, so 5 bytes, padded to 8; 9 pixels at 4 bits is 5 bytes, padded to 8; 3 at 16
// bits is 6, padded to 8.
TEST(DibCreate, StrideSizeAndZeroedMemory) {
  struct Case {
    int w, bpp, stride;
  } cases[] = {{1, 8, 4}, {3, 24, 12}, {33, 1, 8}, {1, 32, 4}, {5, 4, 4}, {9, 4, 8}, {3, 16, 8}, {127, 1, 16}};
  for (const Case& c : cases) {
    cDIB d;
    ASSERT_TRUE(d.Create(c.w, 3, c.bpp)) << c.w << "x" << c.bpp;
    EXPECT_EQ(d.BytesPerScanline(), c.stride) << c.w << "x" << c.bpp;
    EXPECT_EQ(d.Size(), c.stride * 3);
    EXPECT_EQ(d.ColorTableEntries(), c.bpp <= 8 ? (1 << c.bpp) : 0);
    // Every byte must start at zero, padding included.
    for (int i = 0; i < d.Size(); ++i) ASSERT_EQ(d.lpBits()[i], 0);
  }
}

// Bad arguments (zero width, negative height, depth 2) make Create return false and leave no
// handle, while arithmetic overflow throws instead.
TEST(DibCreate, RefusesBadArgumentsAndOverflow) {
  cDIB d;
  EXPECT_FALSE(d.Create(0, 5, 8));
  EXPECT_FALSE(d.Create(5, -1, 8));
  EXPECT_FALSE(d.Create(5, 5, 2));
  EXPECT_EQ(d.hDIB(), 0u);
  // Stride and size overflow 32 bits: an error, never a wrapped size.
  try {
    // 0x7FFFFFFF pixels at 4 bytes each cannot be held as a 32-bit stride, so Create must throw
    // Overflow.
    d.Create(0x7FFFFFFF, 1, 32);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), static_cast<int>(ErrorNumber::Overflow));
  }
  // 70000 pixels times 4 bytes is a 280000-byte stride, but 70000 such rows come to about 19.6
  // billion bytes.
  EXPECT_THROW(d.Create(70000, 70000, 32), Error);  // stride fits, size does not
}

// The limit counts pixels whatever the depth: 10 x 10 = 100 meets a limit of 100, while 11 x 10 =
// 110 throws OutOfMemory with the size in the message. A refused Create also releases the surface
// that was already there.
TEST(DibCreate, PixelLimitIsCheckedBeforeAllocating) {
  const std::int64_t old = cDIB::MaxPixels();
  cDIB::SetMaxPixels(100);
  cDIB d;
  EXPECT_TRUE(d.Create(10, 10, 32));
  try {
    d.Create(11, 10, 8);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), static_cast<int>(ErrorNumber::OutOfMemory));
    EXPECT_NE(std::string(e.what()).find("11 x 10"), std::string::npos) << e.what();
  }
  EXPECT_EQ(d.hDIB(), 0u);
  // Restores the static limit so later tests see the default, which the next line pins at
  // 400,000,000 pixels.
  cDIB::SetMaxPixels(old);
  EXPECT_EQ(cDIB::MaxPixels(), 400000000);
}

// For 10 x 10 at 8 bits the stride is 12, so pixels take 120 bytes. The 14-byte file header plus
// the 40-byte info header gives 54, and the 256-entry table adds 1024, so pixels start at 1078 and
// the file is 1198 bytes.
TEST(DibSave, EightBitFileIsByteExact) {
  tvtest::TempDir dir;
  cDIB d;
  ASSERT_TRUE(d.Create(10, 10, 8));
  std::vector<std::uint8_t> pal(1024);
  for (int i = 0; i < 1024; ++i) pal[i] = static_cast<std::uint8_t>(i * 7);
  d.SetPalette(pal);
  d.Row(0)[0] = 42;  // first memory row: the bottom row of the picture
  d.Row(9)[9] = 17;
  const auto path = dir / "a.bmp";
  d.Save(path.string());
  auto f = tvtest::ReadAll(path);
  ASSERT_EQ(f.size(), 1198u);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(LE32(f, 2), 1198u);
  EXPECT_EQ(LE32(f, 6), 0u);
  EXPECT_EQ(LE32(f, 10), 1078u);
  EXPECT_EQ(LE32(f, 14), 40u);
  EXPECT_EQ(LE32(f, 18), 10u);
  EXPECT_EQ(LE32(f, 22), 10u);
  EXPECT_EQ(f[26] | (f[27] << 8), 1);
  EXPECT_EQ(f[28] | (f[29] << 8), 8);
  // Compression, image size, both resolutions and both colour counts are all written as zero.
  for (int at = 30; at < 54; ++at) EXPECT_EQ(f[at], 0) << at;
  EXPECT_EQ(0, std::memcmp(f.data() + 54, pal.data(), 1024));
  EXPECT_EQ(f[1078], 42);
  // Memory row 9 starts 9 strides of 12 bytes after the pixel offset.
  EXPECT_EQ(f[1078 + 9 * 12 + 9], 17);
}

// Depths of 16 bits and above have no table (offset 54), 4 bits adds 16 entries (54 + 64 = 118)
// and 1 bit adds 2 (54 + 8 = 62). SaveToStream replaces the vector's old contents with the exact
// file bytes.
TEST(DibSave, HighDepthsHaveNoTableAndSmallDepthsTheirs) {
  tvtest::TempDir dir;
  struct Case {
    int bpp;
    std::uint32_t offset;
  } cases[] = {{32, 54}, {24, 54}, {16, 54}, {4, 118}, {1, 62}};
  for (const Case& c : cases) {
    cDIB d;
    ASSERT_TRUE(d.Create(3, 2, c.bpp));
    const auto path = dir / ("d" + std::to_string(c.bpp) + ".bmp");
    d.Save(path.string());
    auto f = tvtest::ReadAll(path);
    EXPECT_EQ(LE32(f, 10), c.offset) << c.bpp;
    EXPECT_EQ(f.size(), c.offset + d.Size()) << c.bpp;
    EXPECT_EQ(LE32(f, 2), f.size()) << c.bpp;
    std::vector<std::uint8_t> stream{1, 2, 3};
    d.SaveToStream(stream);
    EXPECT_EQ(stream, f) << c.bpp;  // the same file, in memory
  }
  // An empty surface writes no file and leaves the stream empty.
  cDIB empty;
  empty.Save((dir / "none.bmp").string());
  EXPECT_FALSE(std::filesystem::exists(dir / "none.bmp"));
  std::vector<std::uint8_t> stream{1, 2, 3};
  empty.SaveToStream(stream);
  EXPECT_TRUE(stream.empty());
}

// 400x200 into 100x100 scales by a quarter to 100x50 and centres it at y = 25. Without stretch a
// smaller picture keeps its size and is centred. 200x400 into 150 gives 75x150, and x = (150-75)/2
// truncates to 37. 10000x1 gets height 0 at y = 75.
TEST(DibFit, BestFitCases) {
  struct Case {
    int w, h, dw, dh;
    bool stretch;
    int x, y, bw, bh;
  } cases[] = {
      {400, 200, 100, 100, false, 0, 25, 100, 50},
      {50, 50, 100, 100, false, 25, 25, 50, 50},
      {50, 50, 100, 100, true, 0, 0, 100, 100},
      {200, 400, 150, 150, false, 37, 0, 75, 150},
      {10000, 1, 150, 150, false, 0, 75, 150, 0},
  };
  for (const Case& c : cases) {
    cDIB d;
    ASSERT_TRUE(d.Create(c.w, c.h, 8));
    // Set to -9 so that each output is shown to be written.
    std::int32_t x = -9, y = -9, bw = -9, bh = -9;
    d.GetBestFitInfo(c.dw, c.dh, x, y, bw, bh, c.stretch);
    EXPECT_EQ(x, c.x) << c.w << "x" << c.h;
    EXPECT_EQ(y, c.y) << c.w << "x" << c.h;
    EXPECT_EQ(bw, c.bw) << c.w << "x" << c.h;
    EXPECT_EQ(bh, c.bh) << c.w << "x" << c.h;
  }
}

// Cropping without stretch keeps the top-left of the picture, and columns added on the right read
// as zero. Red carries x and green carries y, so a misplaced pixel shows up.
TEST(DibResize, CropKeepsTopLeftAndZeroFills) {
  cDIB d;
  ASSERT_TRUE(d.Create(10, 10, 32));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) SetPixel32(d, x, y, 0x010000 * (x + 1) + 0x0100 * (y + 1) + 7);
  d.Resize(20, 5, false);
  ASSERT_EQ(d.Width(), 20);
  ASSERT_EQ(d.Height(), 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(Pixel32(d, x, y), x < 10 ? 0x010000u * (x + 1) + 0x0100u * (y + 1) + 7 : 0u) << x << "," << y;
}

// Nearest-neighbour stretch: doubling repeats each pixel in both directions, and shrinking to 1x1
// keeps the top-left pixel unmixed. Resizing an empty surface creates nothing.
TEST(DibResize, StretchRepeatsAndDropsPixels) {
  cDIB d;
  ASSERT_TRUE(d.Create(2, 2, 32));
  SetPixel32(d, 0, 0, 0xFF0000);
  SetPixel32(d, 1, 0, 0x00FF00);
  SetPixel32(d, 0, 1, 0x0000FF);
  SetPixel32(d, 1, 1, 0xFFFFFF);
  d.Resize(4, 4, true);
  const std::uint32_t want[4][4] = {{0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00},
                                    {0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00},
                                    {0x0000FF, 0x0000FF, 0xFFFFFF, 0xFFFFFF},
                                    {0x0000FF, 0x0000FF, 0xFFFFFF, 0xFFFFFF}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel32(d, x, y), want[y][x]) << x << "," << y;
  d.Resize(1, 1, true);
  EXPECT_EQ(Pixel32(d, 0, 0), 0xFF0000u);  // top-left survives: never blended
  cDIB e;
  e.Resize(5, 5, true);
  EXPECT_EQ(e.hDIB(), 0u);
}

// At 4 bits the high nibble is the left pixel, so 0x3C holds indices 3 and 12. After doubling, the
// top two picture rows are memory rows 3 and 2, and each index appears twice: 0x33 and 0xCC. The
// 16-entry table (64 bytes) is unchanged.
TEST(DibResize, PalettedSurfaceKeepsIndicesAndTable) {
  cDIB d;
  ASSERT_TRUE(d.Create(8, 2, 4));
  std::vector<std::uint8_t> pal(64);
  for (int i = 0; i < 64; ++i) pal[i] = static_cast<std::uint8_t>(255 - i);
  d.SetPalette(pal);
  d.Row(1)[0] = 0x3C;  // top row, pixels 0 and 1: indices 3 and 12
  d.Resize(16, 4, true);
  std::vector<std::uint8_t> got;
  d.GetPalette(got);
  EXPECT_EQ(got, pal);
  EXPECT_EQ(d.Row(3)[0], 0x33);
  EXPECT_EQ(d.Row(3)[1], 0xCC);
  EXPECT_EQ(d.Row(2)[0], 0x33);
}

// CreateFromStdPicture returns the source depth. Forced, it expands table entry 5 (R 30, G 20, B
// 10) into a 32-bit pixel 0x1E140A at picture (2, 1). Native, it keeps 8-bit indices and the
// table. An empty StdPicture returns 0 and leaves the existing surface in place.
TEST(DibPicture, CreateFromStdPictureForcedAndNative) {
  cDIB src;
  ASSERT_TRUE(src.Create(3, 2, 8));
  std::vector<std::uint8_t> pal(1024, 0);
  pal[4 * 5 + 0] = 10;  // entry 5: B=10, G=20, R=30
  pal[4 * 5 + 1] = 20;
  pal[4 * 5 + 2] = 30;
  src.SetPalette(pal);
  src.Row(0)[2] = 5;  // bottom row, x = 2
  StdPicture pic = src.Image();
  ASSERT_FALSE(pic.Empty());

  cDIB forced;
  EXPECT_EQ(forced.CreateFromStdPicture(pic, true), 8);
  EXPECT_EQ(forced.BPP(), 32);
  EXPECT_EQ(Pixel32(forced, 2, 1), 0x1E140Au);
  EXPECT_EQ(Pixel32(forced, 0, 0), 0u);

  cDIB native;
  EXPECT_EQ(native.CreateFromStdPicture(pic, false), 8);
  EXPECT_EQ(native.BPP(), 8);
  EXPECT_EQ(native.Row(0)[2], 5);
  std::vector<std::uint8_t> got;
  native.GetPalette(got);
  EXPECT_EQ(got, pal);

  cDIB untouched;
  ASSERT_TRUE(untouched.Create(1, 1, 24));
  EXPECT_EQ(untouched.CreateFromStdPicture(StdPicture{}, true), 0);
  EXPECT_NE(untouched.hDIB(), 0u);
  EXPECT_TRUE(cDIB().Image().Empty());
}

// The clone must match in depth, in every pixel byte and in the whole 1024-byte table.
TEST(DibClone, EightBitCopiesTableAndPixels) {
  cDIB a;
  ASSERT_TRUE(a.Create(5, 3, 8));
  std::vector<std::uint8_t> pal(1024);
  for (int i = 0; i < 1024; ++i) pal[i] = static_cast<std::uint8_t>(i);
  a.SetPalette(pal);
  for (int i = 0; i < a.Size(); ++i) a.lpBits()[i] = static_cast<std::uint8_t>(i * 3);
  cDIB b;
  a.CloneTo(b);
  EXPECT_EQ(b.BPP(), 8);
  EXPECT_EQ(0, std::memcmp(a.lpBits(), b.lpBits(), a.Size()));
  std::vector<std::uint8_t> got;
  b.GetPalette(got);
  EXPECT_EQ(got, pal);
}

// Colours are given as 0x00BBGGRR and stored B, G, R, so the third pixel of the top row sits at
// bytes 6 to 8. On a paletted surface Cls picks the nearest entry: red 240 is 40 from 200 and 10
// from 250, and entry 2 beats the equal entry 3 by coming first. The ninth pixel is the high
// nibble of byte 4, so the padding nibble is masked off.
TEST(DibCls, FillsWithColourOrNearestEntry) {
  cDIB d;
  ASSERT_TRUE(d.Create(3, 2, 24));
  d.Cls(0x00336699);  // R=0x99 G=0x66 B=0x33
  EXPECT_EQ(d.Row(1)[6], 0x33);
  EXPECT_EQ(d.Row(1)[7], 0x66);
  EXPECT_EQ(d.Row(1)[8], 0x99);

  cDIB p;
  ASSERT_TRUE(p.Create(9, 1, 4));
  std::vector<std::uint8_t> pal(64, 0);
  const std::uint8_t e1[4] = {0, 0, 200, 0}, e2[4] = {0, 0, 250, 0}, e3[4] = {0, 0, 250, 0};
  std::memcpy(&pal[4], e1, 4);
  std::memcpy(&pal[8], e2, 4);
  std::memcpy(&pal[12], e3, 4);  // same colour as entry 2: the first one wins
  p.SetPalette(pal);
  p.Cls(0x0000F0);  // red 240: nearest is entry 2
  EXPECT_EQ(p.Row(0)[0], 0x22);
  EXPECT_EQ(p.Row(0)[4] & 0xF0, 0x20);

  cDIB w;
  ASSERT_TRUE(w.Create(2, 1, 32));
  w.Cls(0x80000005);  // window background of the fixed scheme: white
  EXPECT_EQ(Pixel32(w, 1, 0), 0xFFFFFFu);
}

// LoadBlt maps each 32-bit colour to the nearest table entry, turning red 240 into entry 1 and
// blue 240 into entry 2. A stretch with its top-left at (2,2) in a 3x3 surface draws only that
// pixel, and pixels outside the rectangle stay zero. A negative width, or a raster operation other
// than a plain copy, returns 0.
TEST(DibBlit, LoadBltConvertsDepthAndStretchClips) {
  cDIB src;
  ASSERT_TRUE(src.Create(2, 1, 32));
  SetPixel32(src, 0, 0, 0xF00000);
  SetPixel32(src, 1, 0, 0x0000F0);
  cDIB dst;
  ASSERT_TRUE(dst.Create(2, 1, 8));
  std::vector<std::uint8_t> pal(1024, 0);
  pal[4 * 1 + 2] = 255;  // entry 1 red
  pal[4 * 2 + 0] = 255;  // entry 2 blue
  dst.SetPalette(pal);
  EXPECT_NE(dst.LoadBlt(src, 0, 0, 0, 0), 0);
  EXPECT_EQ(dst.Row(0)[0], 1);
  EXPECT_EQ(dst.Row(0)[1], 2);

  // A destination rectangle hanging over the edge draws only what fits.
  cDIB big;
  ASSERT_TRUE(big.Create(3, 3, 32));
  EXPECT_NE(src.Stretch(big, 2, 2, 2, 2), 0);
  EXPECT_EQ(Pixel32(big, 2, 2), 0xF00000u);
  EXPECT_EQ(Pixel32(big, 1, 1), 0u);
  EXPECT_EQ(src.Stretch(big, 0, 0, -2, 2), 0);
  EXPECT_EQ(src.Stretch(big, 0, 0, 2, 2, 0, 0, 0, 0, 0x00EE0086), 0);  // not a plain copy
}

}  // namespace
}  // namespace tv
