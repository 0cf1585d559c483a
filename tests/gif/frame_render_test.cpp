#include <gtest/gtest.h>

#include <cstring>

#include "gif/gif_document.h"

namespace tv {
namespace {

// A 32-bit screen filled with one colour; reads back picture row y (0 = top).
struct Screen {
  Screen(int w, int h) {
    dib.Create(w, h, 32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) std::memcpy(dib.Row(y) + 4 * x, kBackground, 4);
  }
  const std::uint8_t* At(int x, int y) const { return dib.Row(dib.Height() - 1 - y) + 4 * x; }
  bool IsBackground(int x, int y) const { return std::memcmp(At(x, y), kBackground, 4) == 0; }
  static constexpr std::uint8_t kBackground[4] = {7, 8, 9, 0};
  cDIB dib;
};

// Frame of w x h at (left, top) whose pixel (x, y) is index 1 + (y % 2)
// (red on even rows, green on odd rows), palette 0 black, 1 red, 2 green.
void AddFrame(cGIF& gif, int left, int top, int w, int h) {
  gif.FrameInsert(gif.FramesCount() + 1, w, h, false);
  const int n = gif.FramesCount();
  gif.SetFrameLeft(n, left);
  gif.SetFrameTop(n, top);
  gif.SetLocalPaletteEntries(n, 4);
  std::uint8_t* pal = gif.lpFramePalette(n);
  std::memset(pal, 0, 1024);
  pal[4 * 1 + 2] = 255;  // red
  pal[4 * 2 + 1] = 255;  // green
  for (int y = 0; y < h; ++y) std::memset(gif.FrameDIBXOR(n).Row(y), 1 + y % 2, static_cast<std::size_t>(w));
  gif.FrameMask(n, 0);
}

TEST(FrameRender, ScaledFrameCoversItsRectangleUpright) {
  cGIF gif;
  gif.FrameInsert(1, 100, 100, false);  // sets the screen to 100 x 100
  AddFrame(gif, 10, 5, 20, 10);
  Screen s(80, 40);
  gif.FrameDraw(s.dib, 2, 0, 0, 2.0f, false);
  // Covers x 20..59, y 10..29; the first frame row (red) is on top.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x) {
      const bool inside = x >= 20 && x < 60 && y >= 10 && y < 30;
      ASSERT_EQ(!s.IsBackground(x, y), inside) << x << "," << y;
    }
  EXPECT_EQ(s.At(20, 10)[2], 255);  // row 0 of the frame, red, drawn twice
  EXPECT_EQ(s.At(20, 11)[2], 255);
  EXPECT_EQ(s.At(20, 12)[1], 255);  // row 1, green
  EXPECT_EQ(s.At(20, 12)[2], 0);
}

TEST(FrameRender, ScreenCropCutsAtTheScreenEdges) {
  cGIF gif;
  gif.FrameInsert(1, 30, 30, false);
  AddFrame(gif, 25, 0, 10, 4);  // 5 columns past the right edge
  AddFrame(gif, 31, 0, 4, 4);   // entirely beyond the right edge
  Screen s(50, 10);
  gif.FrameDraw(s.dib, 2, 0, 0, 1.0f, true);
  EXPECT_FALSE(s.IsBackground(29, 0));
  EXPECT_TRUE(s.IsBackground(30, 0));
  Screen t(50, 10);
  gif.FrameDraw(t.dib, 3, 0, 0, 1.0f, true);
  for (int x = 0; x < 50; ++x) EXPECT_TRUE(t.IsBackground(x, 0));
  gif.FrameDraw(t.dib, 3, 0, 0, 1.0f, false);
  EXPECT_FALSE(t.IsBackground(31, 0));
}

TEST(FrameRender, TransparentPixelsLeaveTheScreenAlone) {
  cGIF gif;
  gif.FrameInsert(1, 4, 2, false);
  AddFrame(gif, 0, 0, 4, 2);
  gif.SetFrameUseTransparentColor(2, true);
  gif.SetFrameTransparentColorIndex(2, 2);  // the green rows
  gif.FrameMask(2, 2);
  Screen s(4, 2);
  gif.FrameDraw(s.dib, 2, 0, 0, 1.0f, false);
  EXPECT_EQ(s.At(0, 0)[2], 255);
  EXPECT_TRUE(s.IsBackground(0, 1));
  // The picture shows the frame upright with the real colour of entry 2.
  const StdPicture pic = gif.FrameImage(2);
  ASSERT_FALSE(pic.Empty());
  EXPECT_EQ(pic.bpp, 8);
  // Bottom-up: the last memory row is the top picture row (frame row 0).
  EXPECT_EQ(pic.bits[static_cast<std::size_t>(pic.strideBytes) * 1], 1);
  EXPECT_EQ(pic.bits[0], 2);
  EXPECT_EQ(pic.colorTable[4 * 2 + 1], 255);
  // DIBXOR itself keeps the transparent entry black.
  EXPECT_EQ(gif.FrameDIBXOR(2).ColorTable()[4 * 2 + 1], 0);
}

}  // namespace
}  // namespace tv
