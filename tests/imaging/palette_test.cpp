#include "imaging/pal8bpp.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "base/error.h"

namespace tv {
namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

Rgb At(const cPal8bpp& p, int i) {
  return {p.rgbR(static_cast<std::uint8_t>(i)), p.rgbG(static_cast<std::uint8_t>(i)),
          p.rgbB(static_cast<std::uint8_t>(i))};
}

int ErrorNumberOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

// A 32-bit surface whose pixels, in memory order, are the given colours.
cDIB Surface(const std::vector<Rgb>& pixels, int width) {
  cDIB d;
  const int height = static_cast<int>(pixels.size()) / width;
  EXPECT_TRUE(d.Create(width, height, 32));
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    std::uint8_t* p = d.Row(static_cast<int>(i) / width) + 4 * (i % width);
    p[0] = static_cast<std::uint8_t>(pixels[i].b);
    p[1] = static_cast<std::uint8_t>(pixels[i].g);
    p[2] = static_cast<std::uint8_t>(pixels[i].r);
  }
  return d;
}

TEST(Palette, HalftoneCubes) {
  struct Case {
    int levels, entries;
    Rgb e1;
  } cases[] = {{0, 8, {255, 0, 0}}, {1, 27, {128, 0, 0}}, {2, 64, {85, 0, 0}}, {3, 125, {64, 0, 0}}, {4, 216, {51, 0, 0}}};
  for (const Case& c : cases) {
    cPal8bpp p;
    p.CreateHalftone(c.levels);
    EXPECT_EQ(p.Entries(), c.entries);
    EXPECT_EQ(At(p, 1), c.e1);
    EXPECT_EQ(At(p, c.entries - 1), (Rgb{255, 255, 255}));
    EXPECT_EQ(At(p, c.entries), (Rgb{0, 0, 0}));
    EXPECT_NE(p.hPal(), 0u);
  }
  cPal8bpp p;
  p.CreateHalftone(4);
  EXPECT_EQ(At(p, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(At(p, 6), (Rgb{0, 51, 0}));
  EXPECT_EQ(At(p, 36), (Rgb{0, 0, 51}));
  EXPECT_EQ(At(p, 43), (Rgb{51, 51, 51}));
  EXPECT_EQ(ErrorNumberOf([&] { p.CreateHalftone(5); }), static_cast<int>(ErrorNumber::SubscriptOutOfRange));
}

TEST(Palette, WebsafeLayout) {
  cPal8bpp p;
  p.CreateWebsafe();
  EXPECT_EQ(p.Entries(), 256);
  EXPECT_EQ(At(p, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(At(p, 7), (Rgb{192, 192, 192}));
  EXPECT_EQ(At(p, 8), (Rgb{51, 0, 0}));
  EXPECT_EQ(At(p, 215), (Rgb{204, 255, 255}));
  EXPECT_EQ(At(p, 216), (Rgb{0, 0, 0}));
  EXPECT_EQ(At(p, 217), (Rgb{8, 8, 8}));
  EXPECT_EQ(At(p, 247), (Rgb{248, 248, 248}));
  EXPECT_EQ(At(p, 248), (Rgb{128, 128, 128}));
  EXPECT_EQ(At(p, 255), (Rgb{255, 255, 255}));
  for (int i = 8; i <= 215; ++i) {
    const Rgb c = At(p, i);
    auto extreme = [](int v) { return v == 0 || v == 255; };
    EXPECT_FALSE(extreme(c.r) && extreme(c.g) && extreme(c.b)) << i;
  }
}

TEST(Palette, GreyScaleAndEga) {
  cPal8bpp p;
  EXPECT_FALSE(p.IsGreyScale());
  p.CreateGreyScale(1);
  EXPECT_EQ(p.Entries(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(At(p, i), (Rgb{17 * i, 17 * i, 17 * i}));
  EXPECT_TRUE(p.IsGreyScale());
  p.CreateGreyScale(0);
  EXPECT_EQ(p.Entries(), 2);
  EXPECT_EQ(At(p, 1), (Rgb{255, 255, 255}));
  p.CreateGreyScale(2);
  EXPECT_EQ(p.Entries(), 256);
  EXPECT_EQ(At(p, 200), (Rgb{200, 200, 200}));
  EXPECT_EQ(ErrorNumberOf([&] { p.CreateGreyScale(3); }), 11);
  p.CreateEGA();
  EXPECT_EQ(p.Entries(), 16);
  EXPECT_FALSE(p.IsGreyScale());
  EXPECT_EQ(At(p, 7), (Rgb{192, 192, 192}));
  EXPECT_EQ(At(p, 9), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(p, 12), (Rgb{0, 0, 255}));
}

TEST(Palette, ClosestIndexSearchesTheBuiltSnapshot) {
  cPal8bpp p;
  EXPECT_EQ(ErrorNumberOf([&] { p.ClosestIndex(1, 2, 3); }), static_cast<int>(ErrorNumber::InvalidProcedureCall));
  p.CreateEGA();
  EXPECT_EQ(p.ClosestIndex(250, 10, 10), 9);
  EXPECT_EQ(p.ClosestIndex(10, 10, 120), 4);  // red and blue are not swapped
  std::uint8_t r, g, b;
  p.ClosestColor(200, 190, 185, r, g, b);
  EXPECT_EQ((Rgb{r, g, b}), (Rgb{192, 192, 192}));
  // Ties: (64, 0, 0) is as near to black as to (128, 0, 0); the first wins.
  EXPECT_EQ(p.ClosestIndex(64, 0, 0), 0);
  // Edits are not seen until the snapshot is rebuilt.
  p.rgbR(3, 10);
  p.rgbG(3, 10);
  p.rgbB(3, 10);
  EXPECT_EQ(p.ClosestIndex(10, 10, 10), 0);
  p.BuildLogicalPalette();
  EXPECT_EQ(p.ClosestIndex(10, 10, 10), 3);
  // Only the first Entries entries (at build time) are searched.
  p.Entries(2);
  EXPECT_EQ(p.ClosestIndex(255, 255, 255), 15);
  p.BuildLogicalPalette();
  EXPECT_EQ(p.ClosestIndex(255, 255, 255), 1);
  EXPECT_EQ(ErrorNumberOf([&] { p.Entries(257); }), static_cast<int>(ErrorNumber::InvalidProcedureCall));
}

TEST(Octree, SmallImagesGiveTheirColoursInTableOrder) {
  cPal8bpp p;
  p.CreateOptimal(Surface({{10, 20, 30}, {10, 20, 30}, {10, 20, 30}, {10, 20, 30}}, 2), 256, 8, 1, 1, 1);
  EXPECT_EQ(p.Entries(), 1);
  EXPECT_EQ(At(p, 0), (Rgb{10, 20, 30}));

  p.CreateOptimal(Surface({{255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}}, 2), 256, 8, 1, 1, 1);
  EXPECT_EQ(p.Entries(), 2);
  EXPECT_EQ(At(p, 0), (Rgb{255, 255, 255}));  // the colour met first
  EXPECT_EQ(At(p, 1), (Rgb{0, 0, 0}));

  // Red 0 and red 1 end in the same depth-8 leaf; the mean 0.5 rounds to
  // the even neighbour.
  p.CreateOptimal(Surface({{0, 0, 0}, {1, 0, 0}}, 2), 256, 8, 1, 1, 1);
  EXPECT_EQ(p.Entries(), 1);
  EXPECT_EQ(At(p, 0), (Rgb{0, 0, 0}));
  EXPECT_NE(p.hPal(), 0u);
}

TEST(Octree, ReductionFoldsTheDeepestLastPushedNodeFirst) {
  // Black and (10,0,0) part at depth 5; white lies in another octant.
  // With room for 2 colours, white's chain (pushed last) is folded level
  // by level first, then the node where the two dark colours part, so
  // the dark pair merges to (5,0,0) and keeps the lower node index.
  cPal8bpp p;
  p.CreateOptimal(Surface({{0, 0, 0}, {10, 0, 0}, {255, 255, 255}}, 3), 2, 8, 1, 1, 1);
  ASSERT_EQ(p.Entries(), 2);
  EXPECT_EQ(At(p, 0), (Rgb{5, 0, 0}));
  EXPECT_EQ(At(p, 1), (Rgb{255, 255, 255}));
  p.CreateOptimal(Surface({{255, 255, 255}, {0, 0, 0}, {10, 0, 0}}, 3), 2, 8, 1, 1, 1);
  ASSERT_EQ(p.Entries(), 2);
  EXPECT_EQ(At(p, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(At(p, 1), (Rgb{5, 0, 0}));
}

TEST(Octree, ManyColoursStayWithinTheLimitAndOtherDepthsAreIgnored) {
  std::mt19937 rng(7);
  std::vector<Rgb> pixels(150 * 150);
  for (Rgb& c : pixels) c = {static_cast<int>(rng() & 255), static_cast<int>(rng() & 255), static_cast<int>(rng() & 255)};
  cPal8bpp p;
  p.CreateOptimal(Surface(pixels, 150), 256, 8, 1, 1, 1);
  EXPECT_GT(p.Entries(), 200);
  EXPECT_LE(p.Entries(), 256);
  // With fewer than 8 colours asked, the 8 children of the root remain.
  p.CreateOptimal(Surface(pixels, 150), 4, 8, 1, 1, 1);
  EXPECT_EQ(p.Entries(), 8);

  cPal8bpp q;
  q.CreateEGA();
  cDIB eight;
  ASSERT_TRUE(eight.Create(4, 4, 8));
  q.CreateOptimal(eight, 256, 8, 1, 1, 1);
  EXPECT_EQ(q.Entries(), 16);
  EXPECT_EQ(At(q, 9), (Rgb{255, 0, 0}));
}

}  // namespace
}  // namespace tv
