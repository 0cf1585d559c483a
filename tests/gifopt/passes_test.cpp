// The passes one by one: their results, the documents they leave, their
// limits, and bad input that must neither crash nor corrupt anything.
#include <gtest/gtest.h>

#include <cstring>

#include "app/engine/gif_path.h"
#include "gif/gif_document.h"
#include "gifopt/fidelity_support.h"
#include "gifopt/gif_optimizer.h"
#include "support/gif_builder.h"
#include "support/test_support.h"

namespace {

using tvtest::GifBuild;
using tvtest::GifBuildFrame;
using tvtest::MakeFrame;
using tvtest::Rgb;

// Entry i is red i, green i, blue 7, so the entries differ from one another for n up to 256. The
// fixed blue shows in the packed checks below, where entry 9 reads 9 + 256 * 9 + 65536 * 7.
std::vector<Rgb> Grey(int n) {
  std::vector<Rgb> p;
  for (int i = 0; i < n; ++i) p.push_back(Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 7});
  return p;
}

// The screen starts with no frames. Each test pushes its own and may set background, loops or
// comments before encoding.
GifBuild Screen(int w, int h, std::vector<Rgb> palette) {
  GifBuild g;
  g.width = w;
  g.height = h;
  g.globalPalette = std::move(palette);
  return g;
}

// Every pixel of the w x h rectangle placed at (left, top) takes the same palette index.
GifBuildFrame Solid(int left, int top, int w, int h, std::uint8_t index) {
  return MakeFrame(left, top, w, h, [&](int, int) { return index; });
}

// Encodes the built GIF and parses the bytes into doc. On a failed load, ASSERT_TRUE returns from
// this helper only, so the calling test goes on and its own checks report what is wrong.
void Load(tv::cGIF& doc, const GifBuild& g) { ASSERT_TRUE(doc.LoadFromStream(tvtest::EncodeGif(g))); }

// Frames count from 1 here, as in every test below. x and y are inside the frame's own rectangle,
// not on the screen, and the result is a palette index rather than a colour.
std::uint8_t Pixel(tv::cGIF& doc, int n, int x, int y) { return doc.FrameDIBXOR(n).Row(y)[x]; }

// ---- NormalizeFrames -------------------------------------------------------

TEST(NormalizeFrames, DropsTransparencyNoPixelUsesAndKeepsItOnTheLastPixel) {
  // Frame 1 names index 2 as transparent while all its pixels are 1. Frame 2 uses index 2 only at
  // its very last pixel, so the pass has to look at every pixel before it drops a transparency.
  GifBuild g = Screen(3, 2, Grey(4));
  auto unused = Solid(0, 0, 3, 2, 1);
  unused.transparent = true;
  unused.transparentIndex = 2;
  g.frames.push_back(unused);
  auto last = Solid(0, 0, 3, 2, 1);
  last.pixels.back() = 2;
  last.transparent = true;
  last.transparentIndex = 2;
  g.frames.push_back(last);
  tv::cGIF doc;
  Load(doc, g);
  EXPECT_TRUE(tv::NormalizeFrames(doc));
  EXPECT_FALSE(doc.FrameUseTransparentColor(1));
  // Dropping the transparency also resets the stored index to 0.
  EXPECT_EQ(doc.FrameTransparentColorIndex(1), 0);
  EXPECT_TRUE(doc.FrameUseTransparentColor(2));
  EXPECT_EQ(doc.FrameTransparentColorIndex(2), 2);
}

TEST(NormalizeFrames, ClearingIsDroppedOnlyWhenTheNextFrameCoversItOpaque) {
  struct Case {
    const char* name;
    GifBuildFrame next;
    int expectedDisposal;
  };
  // This frame covers all of frame 1's rectangle, yet its pixel 0 is transparent, so the cleared
  // background still shows there and frame 1's clearing has to stay.
  auto transparentNext = Solid(0, 0, 4, 4, 1);
  transparentNext.transparent = true;
  transparentNext.pixels[0] = 3;
  transparentNext.transparentIndex = 3;
  // Restoring after this frame brings back the screen as frame 1's disposal left it. Turning that
  // clear into 0 would make frame 1 reappear once this frame is disposed.
  auto restoringNext = Solid(0, 0, 4, 4, 1);
  restoringNext.disposal = 3;
  const Case cases[] = {
      {"covers exactly", Solid(0, 0, 4, 4, 1), 0},
      {"covers more", Solid(0, 0, 5, 5, 1), 0},
      {"has transparency", transparentNext, 2},
      {"covers part", Solid(1, 0, 3, 4, 1), 2},
      {"does not overlap", Solid(4, 4, 1, 1, 1), 2},
      {"restores on disposal itself", restoringNext, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuild g = Screen(6, 6, Grey(4));
    auto first = Solid(0, 0, 4, 4, 0);
    first.disposal = 2;
    g.frames.push_back(first);
    g.frames.push_back(c.next);
    // The 1 x 1 third frame keeps frame 2 from being the last frame, whose disposal the pass
    // resets to 0 as the next test shows, so frame 2's own disposal still counts.
    g.frames.push_back(Solid(0, 0, 1, 1, 2));
    tv::cGIF doc;
    Load(doc, g);
    EXPECT_TRUE(tv::NormalizeFrames(doc));
    // Disposal 0 is expected only where frame 2 paints opaquely over every pixel that frame 1
    // would clear.
    EXPECT_EQ(doc.FrameDisposalMethod(1), c.expectedDisposal);
  }
}

TEST(NormalizeFrames, LastFrameDisposalAndPaletteRoom) {
  GifBuild g = Screen(2, 2, Grey(16));
  // Index 40 lies past the 16 global entries, so the global palette is expected to widen to 40 + 1
  // = 41 entries.
  g.background = 40;
  auto local = Solid(0, 0, 2, 2, 1);
  local.localPalette = Grey(8);
  // A 4-bit code size lets the data carry indices up to 15, past the 8 local entries.
  local.codeSize = 4;
  local.transparent = true;
  // Transparent index 12, also used by pixel 0, lies past the local palette, which is expected to
  // grow to 12 + 1 = 13 entries.
  local.transparentIndex = 12;
  local.pixels[0] = 12;
  local.disposal = 3;
  g.frames.push_back(local);
  tv::cGIF doc;
  Load(doc, g);
  EXPECT_TRUE(tv::NormalizeFrames(doc));
  EXPECT_EQ(doc.FrameDisposalMethod(1), 0);
  EXPECT_EQ(doc.GlobalPaletteEntries(), 41);
  EXPECT_EQ(doc.LocalPaletteEntries(1), 13);
}

// With no frames, the pass still reports success and adds none.
TEST(NormalizeFrames, EmptyDocumentOnlyWidensForTheBackground) {
  tv::cGIF doc;
  EXPECT_TRUE(tv::NormalizeFrames(doc));
  EXPECT_EQ(doc.FramesCount(), 0);
}

// ---- Palette passes --------------------------------------------------------

TEST(ReduceGlobalPalette, DropsItWhenEveryFrameHasItsOwn) {
  // Frame 1's local palette leaves the global one unused, so it goes entirely. That is reported as
  // 0, whereas a reduction returns the number of entries it removed, 253 in the next test.
  GifBuild g = Screen(2, 2, Grey(4));
  auto f = Solid(0, 0, 2, 2, 1);
  f.localPalette = Grey(2);
  g.frames.push_back(f);
  tv::cGIF doc;
  Load(doc, g);
  EXPECT_EQ(tv::ReduceGlobalPalette(doc), 0);
  EXPECT_FALSE(doc.GlobalPaletteExists());
  EXPECT_EQ(doc.GlobalPaletteEntries(), 0);
  EXPECT_EQ(doc.GlobalPaletteColor(0), 0);
}

TEST(ReduceGlobalPalette, KeepsOnlyUsedEntriesInTheirOrder) {
  // Of 256 entries, pixels use only 3, 7 and 200. The background index 9 is not kept, and 256 - 3
  // = 253 entries are expected to go.
  GifBuild g = Screen(3, 1, Grey(256));
  g.background = 9;
  auto f = MakeFrame(0, 0, 3, 1, [](int x, int) { return static_cast<std::uint8_t>(x == 0 ? 3 : x == 1 ? 7 : 200); });
  f.transparent = true;
  f.transparentIndex = 200;
  g.frames.push_back(f);
  tv::cGIF doc;
  Load(doc, g);
  EXPECT_EQ(tv::ReduceGlobalPalette(doc), 253);
  EXPECT_EQ(doc.GlobalPaletteEntries(), 3);
  // Old indices keep their order: 3 becomes 0, 7 becomes 1 and the transparent 200 becomes 2.
  EXPECT_EQ(Pixel(doc, 1, 0, 0), 0);
  EXPECT_EQ(Pixel(doc, 1, 1, 0), 1);
  EXPECT_EQ(Pixel(doc, 1, 2, 0), 2);
  EXPECT_EQ(doc.FrameTransparentColorIndex(1), 2);
  // The background, whose entry was dropped, is expected to point at entry 0.
  EXPECT_EQ(doc.ScreenBackgroundColorIndex(), 0);
  EXPECT_EQ(doc.GlobalPaletteColor(1), 7 + 256 * 7 + 65536 * 7);
  // Frame 1 has no palette of its own, and its reported entry count is expected to equal the
  // global count.
  EXPECT_EQ(doc.LocalPaletteEntries(1), 3);
  // All entries used: untouched.
  EXPECT_EQ(tv::ReduceGlobalPalette(doc), 0);
}

TEST(ReduceLocalPalette, ShrinksOneFrameAndLeavesFramesWithoutOne) {
  GifBuild g = Screen(2, 1, Grey(4));
  // Local indices 5 and 9 are the only ones used, so 16 - 2 = 14 entries go and 9 is renumbered to
  // 1.
  auto f = MakeFrame(0, 0, 2, 1, [](int x, int) { return static_cast<std::uint8_t>(x == 0 ? 5 : 9); });
  f.localPalette = Grey(16);
  g.frames.push_back(f);
  g.frames.push_back(Solid(0, 0, 1, 1, 1));
  tv::cGIF doc;
  Load(doc, g);
  EXPECT_EQ(tv::ReduceLocalPalette(doc, 1), 14);
  EXPECT_EQ(doc.LocalPaletteEntries(1), 2);
  EXPECT_EQ(Pixel(doc, 1, 1, 0), 1);
  // Entry 1 now carries the old entry 9: red and green 9, with Grey's blue 7.
  EXPECT_EQ(doc.lpFramePaletteColor(1, 1), 9 + 256 * 9 + 65536 * 7);
  // Frame 2 draws from the global palette, so nothing is removed.
  EXPECT_EQ(tv::ReduceLocalPalette(doc, 2), 0);
  EXPECT_EQ(tv::ReduceLocalPalette(doc, 3), -1);  // no such frame
}

TEST(MergeLocalPalettes, MovesFramesWhileTheGlobalPaletteHasRoom) {
  // 200 global colours; frame 2 brings 64 colours of which 10 are global
  // already (54 new, 56 free: it moves, 254 entries); frame 3 needs 3 new
  // colours and stays local.
  std::vector<Rgb> global;
  // Global entries are (i, 1, 1), and frame 1's 20 x 10 = 200 pixels use each of them once.
  for (int i = 0; i < 200; ++i) global.push_back(Rgb{static_cast<std::uint8_t>(i), 1, 1});
  GifBuild g = Screen(20, 10, global);
  g.frames.push_back(MakeFrame(0, 0, 20, 10, [](int x, int y) { return static_cast<std::uint8_t>(y * 20 + x); }));
  std::vector<Rgb> local;
  for (int i = 0; i < 10; ++i) local.push_back(Rgb{static_cast<std::uint8_t>(i), 1, 1});
  for (int i = 0; i < 54; ++i) local.push_back(Rgb{static_cast<std::uint8_t>(i), 2, 2});
  auto second = MakeFrame(0, 0, 8, 8, [](int x, int y) { return static_cast<std::uint8_t>(y * 8 + x); });
  second.localPalette = local;
  g.frames.push_back(second);
  auto third = MakeFrame(0, 0, 3, 1, [](int x, int) { return static_cast<std::uint8_t>(x); });
  // Frame 3 uses three of its four colours, all new. 254 + 3 would pass 256, so it keeps its own
  // palette.
  third.localPalette = {{1, 3, 3}, {2, 3, 3}, {3, 3, 3}, {4, 3, 3}};
  g.frames.push_back(third);
  tv::cGIF doc;
  Load(doc, g);
  EXPECT_EQ(tv::ReduceGlobalPalette(doc), 56);  // the file stores 256 entries
  EXPECT_EQ(tv::MergeLocalPalettes(doc), 1);
  EXPECT_FALSE(doc.LocalPaletteUsed(2));
  EXPECT_TRUE(doc.LocalPaletteUsed(3));
  EXPECT_EQ(doc.GlobalPaletteEntries(), 254);
  // Frame 2 now draws from the global palette, so its reported count is the global 254.
  EXPECT_EQ(doc.LocalPaletteEntries(2), 254);
  EXPECT_EQ(Pixel(doc, 2, 3, 0), 3);      // matched global entry 3
  EXPECT_EQ(Pixel(doc, 2, 2, 1), 200);    // first appended colour
  // 1024 bytes are 256 entries of 4 bytes. Frame 1, which never had a local palette, is expected
  // to read the same bytes as the global table.
  EXPECT_EQ(std::memcmp(doc.lpFramePalette(1), doc.lpGlobalPalette(), 1024), 0);
}

TEST(MergeLocalPalettes, EqualLocalColoursTakeDifferentGlobalEntries) {
  // No global palette exists at the start, so both frames move, giving the result 2.
  GifBuild g = Screen(2, 1, {});
  auto first = Solid(0, 0, 2, 1, 0);
  first.localPalette = {{5, 5, 5}, {6, 6, 6}};
  g.frames.push_back(first);
  auto second = MakeFrame(0, 0, 2, 1, [](int x, int) { return static_cast<std::uint8_t>(x); });
  // Both local entries are (5, 5, 5), but index 1 is transparent. One shared global entry would
  // make the opaque pixel and the transparent pixel the same.
  second.localPalette = {{5, 5, 5}, {5, 5, 5}};
  second.transparent = true;
  second.transparentIndex = 1;
  g.frames.push_back(second);
  tv::cGIF doc;
  Load(doc, g);
  EXPECT_EQ(tv::MergeLocalPalettes(doc), 2);
  EXPECT_NE(Pixel(doc, 2, 0, 0), Pixel(doc, 2, 1, 0));
  // The transparent index follows pixel 1 into its own global entry.
  EXPECT_EQ(doc.FrameTransparentColorIndex(2), Pixel(doc, 2, 1, 0));
}

// ---- OptimizeFrameDifferences ---------------------------------------------

TEST(OptimizeFrameDifferences, EqualFramesCollapseIntoTheFirst) {
  GifBuild g = Screen(4, 4, Grey(4));
  // Disposal 1 keeps frame 1 on screen, so frame 2 adds nothing visible and folds into frame 1
  // with delays 10 + 20 = 30.
  for (int delay : {10, 20}) {
    auto f = Solid(0, 0, 4, 4, 1);
    f.disposal = 1;
    f.delayCs = delay;
    g.frames.push_back(f);
  }
  tv::cGIF doc;
  Load(doc, g);
  EXPECT_TRUE(tv::OptimizeFrameDifferences(doc, 0));
  ASSERT_EQ(doc.FramesCount(), 1);
  EXPECT_EQ(doc.FrameDelay(1), 30);
}

TEST(OptimizeFrameDifferences, FrameIsCutToItsChangedBlock) {
  GifBuild g = Screen(100, 100, Grey(4));
  g.frames.push_back(Solid(0, 0, 100, 100, 1));
  // Only x 10..19 and y 40..44 change, a block 10 wide and 5 high at (10, 40).
  g.frames.push_back(MakeFrame(0, 0, 100, 100, [](int x, int y) {
    return static_cast<std::uint8_t>(x >= 10 && x <= 19 && y >= 40 && y <= 44 ? 2 : 1);
  }));
  tv::cGIF doc;
  Load(doc, g);
  EXPECT_TRUE(tv::OptimizeFrameDifferences(doc, 0));
  ASSERT_EQ(doc.FramesCount(), 2);
  EXPECT_EQ(doc.FrameDIBXOR(2).Width(), 10);
  EXPECT_EQ(doc.FrameDIBXOR(2).Height(), 5);
  EXPECT_EQ(doc.FrameLeft(2), 10);
  EXPECT_EQ(doc.FrameTop(2), 40);
  EXPECT_EQ(doc.FrameDIBAND(2).Width(), 10);  // the mask follows the cut
}

TEST(OptimizeFrameDifferences, FramesStayWhenDisposalOrPlacementForbidsIt) {
  struct Case {
    const char* name;
    int firstDisposal, secondDisposal;
    GifBuildFrame second;
  };
  // Frame 2 repeats frame 1's colour wherever they overlap, and each case changes only disposal or
  // placement. Frame 2 must keep its whole width and stay a frame of its own.
  const Case cases[] = {
      {"second clears its rectangle", 1, 2, Solid(0, 0, 4, 4, 1)},
      {"first clears", 2, 1, Solid(0, 0, 4, 4, 1)},
      {"first restores", 3, 1, Solid(0, 0, 4, 4, 1)},
      {"second larger", 1, 1, Solid(0, 0, 5, 5, 1)},
      {"second overlaps partly", 1, 1, Solid(2, 2, 4, 4, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuild g = Screen(6, 6, Grey(4));
    auto first = Solid(0, 0, 4, 4, 1);
    first.disposal = c.firstDisposal;
    g.frames.push_back(first);
    auto second = c.second;
    second.disposal = c.secondDisposal;
    g.frames.push_back(second);
    tv::cGIF doc;
    Load(doc, g);
    EXPECT_TRUE(tv::OptimizeFrameDifferences(doc, 0));
    ASSERT_EQ(doc.FramesCount(), 2);
    EXPECT_EQ(doc.FrameDIBXOR(2).Width(), second.width);
  }
}

TEST(OptimizeFrameDifferences, ModeOneMakesUnchangedPixelsTransparentWhereThereIsRoom) {
  GifBuild g = Screen(2, 1, {});
  // Frame 1 shows (1, 1, 1) and (2, 2, 2), and frame 2 shows (1, 1, 1) at both pixels, so only
  // pixel 1 changes.
  auto first = MakeFrame(0, 0, 2, 1, [](int x, int) { return static_cast<std::uint8_t>(x); });
  first.localPalette = {{1, 1, 1}, {2, 2, 2}};
  g.frames.push_back(first);
  auto second = MakeFrame(0, 0, 2, 1, [](int, int) { return std::uint8_t{0}; });
  second.localPalette = {{1, 1, 1}, {3, 3, 3}};
  g.frames.push_back(second);
  auto full = second;
  full.localPalette = Grey(256);
  g.frames.push_back(full);
  tv::cGIF doc;
  Load(doc, g);
  EXPECT_TRUE(tv::OptimizeFrameDifferences(doc, 1));
  // Mode 1 is expected to append a third local entry as the transparent index and point the
  // unchanged pixel at it, keeping frame 2 two pixels wide.
  EXPECT_TRUE(doc.FrameUseTransparentColor(2));
  EXPECT_EQ(doc.FrameTransparentColorIndex(2), 2);
  EXPECT_EQ(doc.LocalPaletteEntries(2), 3);
  EXPECT_EQ(Pixel(doc, 2, 0, 0), 2);  // same colour as before: transparent
  EXPECT_EQ(Pixel(doc, 2, 1, 0), 0);
  EXPECT_FALSE(doc.FrameUseTransparentColor(3));  // 256 entries: no room
  EXPECT_TRUE(tv::OptimizeFrameDifferences(doc, 2));  // other modes change nothing
}

TEST(OptimizeFrameDifferences, AFrameThatCannotBeCutLeavesTheLaterOnesToBeCut) {
  // Frame 2 changes only at column 10, whose screen position 65540 no frame
  // can start at: it stays whole. Frame 3 changes only at column 2.
  GifBuild g = Screen(10, 10, Grey(4));
  // Both frames start at left 65530 and are 20 wide, far past the 10 x 10 screen. Column 10 lies
  // at 65530 + 10 = 65540, above the largest left edge of 65535.
  g.frames.push_back(Solid(65530, 0, 20, 2, 1));
  auto second = Solid(65530, 0, 20, 2, 1);
  second.pixels[10] = 2;
  g.frames.push_back(second);
  // Frame 3 copies frame 2, column 10 included, so only column 2 differs from frame 2. It is cut
  // to 1 x 1 at 65530 + 2 = 65532.
  auto third = second;
  third.pixels[2] = 2;
  g.frames.push_back(third);
  tv::cGIF doc;
  Load(doc, g);
  EXPECT_TRUE(tv::OptimizeFrameDifferences(doc, 0));
  ASSERT_EQ(doc.FramesCount(), 3);
  EXPECT_EQ(doc.FrameDIBXOR(2).Width(), 20);
  EXPECT_EQ(doc.FrameLeft(2), 65530);
  EXPECT_EQ(doc.FrameDIBXOR(3).Width(), 1);
  EXPECT_EQ(doc.FrameDIBXOR(3).Height(), 1);
  EXPECT_EQ(doc.FrameLeft(3), 65532);
  EXPECT_EQ(Pixel(doc, 3, 0, 0), 2);
}

// ---- Cropping ------------------------------------------------------------------

TEST(CropTransparentBorders, CutsToTheOpaquePixels) {
  GifBuild g = Screen(60, 60, Grey(4));
  // Opaque pixels are x 5..44 and y 0..29 of a frame at (3, 4), so the cut is 40 x 30 at left 3 +
  // 5 = 8 and top 4 + 0 = 4.
  auto f = MakeFrame(3, 4, 50, 40, [](int x, int y) {
    return static_cast<std::uint8_t>(x >= 5 && x <= 44 && y <= 29 ? 1 : 3);
  });
  f.transparent = true;
  f.transparentIndex = 3;
  g.frames.push_back(f);
  g.frames.push_back(Solid(0, 0, 60, 60, 2));  // opaque, uniform: never cut
  tv::cGIF doc;
  Load(doc, g);
  EXPECT_TRUE(tv::CropTransparentBorders(doc));
  EXPECT_EQ(doc.FrameDIBXOR(1).Width(), 40);
  EXPECT_EQ(doc.FrameDIBXOR(1).Height(), 30);
  EXPECT_EQ(doc.FrameLeft(1), 8);
  EXPECT_EQ(doc.FrameTop(1), 4);
  EXPECT_EQ(doc.FrameDIBXOR(2).Width(), 60);
}

TEST(CropTransparentBorders, TransparentFramesGoOrStayByDisposal) {
  struct Case {
    const char* name;
    int previousDisposal, ownDisposal;
    int expectedFrames;
  };
  const Case cases[] = {
      {"kept screen: removed", 1, 1, 2},
      {"own clearing: stays", 1, 2, 3},
      {"own restoring: stays", 1, 3, 3},
      {"after clearing: stays", 2, 1, 3},
  };
  // Frame 3 has to stay where its own disposal clears or restores, or where frame 2 is cleared
  // before it. In those cases the screen during frame 3's delay differs from the one during frame
  // 2's.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuild g = Screen(4, 4, Grey(4));
    auto first = Solid(0, 0, 4, 4, 3);  // frame 1 transparent throughout: stays
    first.transparent = true;
    first.transparentIndex = 3;
    first.disposal = 1;
    g.frames.push_back(first);
    // Frame 2 is opaque, and its disposal, set per case, decides what frame 3 is drawn over.
    auto second = Solid(0, 0, 2, 2, 1);
    second.disposal = c.previousDisposal;
    g.frames.push_back(second);
    auto empty = Solid(0, 0, 4, 4, 3);
    empty.transparent = true;
    empty.transparentIndex = 3;
    empty.disposal = c.ownDisposal;
    empty.delayCs = 7;
    g.frames.push_back(empty);
    tv::cGIF doc;
    Load(doc, g);
    EXPECT_TRUE(tv::CropTransparentBorders(doc));
    EXPECT_EQ(doc.FramesCount(), c.expectedFrames);
    // Frame 1, transparent throughout, is expected to keep its full width of 4 rather than be cut
    // or removed.
    EXPECT_EQ(doc.FrameDIBXOR(1).Width(), 4);
    if (c.expectedFrames == 2) {
      // Frame 3's delay of 7 joins frame 2's, so 17 means frame 2 carried 10 from the builder.
      EXPECT_EQ(doc.FrameDelay(2), 17);
    }
  }
}

TEST(CropTransparentBorders, AFrameThatCannotBeCutLeavesTheLaterOnesToBeCut) {
  // Frame 1's only opaque pixel is at screen column 65538, where no frame
  // can start: it keeps its borders. Frame 2 is still cut.
  GifBuild g = Screen(10, 10, Grey(4));
  // Frame 1 is 10 wide from 65530, and its one opaque pixel, column 8, sits at 65538.
  auto far = Solid(65530, 0, 10, 1, 3);
  far.pixels[8] = 1;
  far.transparent = true;
  far.transparentIndex = 3;
  g.frames.push_back(far);
  auto near = Solid(0, 0, 4, 4, 3);
  near.pixels[5] = 1;  // column 1, row 1
  near.transparent = true;
  near.transparentIndex = 3;
  g.frames.push_back(near);
  tv::cGIF doc;
  Load(doc, g);
  EXPECT_TRUE(tv::CropTransparentBorders(doc));
  ASSERT_EQ(doc.FramesCount(), 2);
  EXPECT_EQ(doc.FrameDIBXOR(1).Width(), 10);
  EXPECT_EQ(doc.FrameLeft(1), 65530);
  EXPECT_EQ(doc.FrameDIBXOR(2).Width(), 1);
  EXPECT_EQ(doc.FrameDIBXOR(2).Height(), 1);
  EXPECT_EQ(doc.FrameLeft(2), 1);
  EXPECT_EQ(doc.FrameTop(2), 1);
}

TEST(CropFrame, RefusesBadRectanglesAndPositionsWithoutChangingTheFrame) {
  GifBuild g = Screen(10, 10, Grey(4));
  // The frame sits at 65530 with width 10, so any crop starting past column 5 would need a left
  // edge above 65535.
  g.frames.push_back(Solid(65530, 0, 10, 2, 1));
  tv::cGIF doc;
  Load(doc, g);
  using tv::Rect;
  // Rect reads as left, top, right, bottom, with right and bottom exclusive, as the accepted crop
  // below shows: {2, 1, 5, 2} gives 3 x 1 at 65530 + 2.
  EXPECT_FALSE(tv::CropFrame(doc, 1, Rect{0, 0, 0, 1}));    // empty
  EXPECT_FALSE(tv::CropFrame(doc, 1, Rect{0, 0, 11, 1}));   // outside the frame
  EXPECT_FALSE(tv::CropFrame(doc, 1, Rect{8, 0, 10, 1}));   // Left would pass 65535
  EXPECT_FALSE(tv::CropFrame(doc, 2, Rect{0, 0, 1, 1}));    // no such frame
  // The refused calls must have left width and position as loaded.
  EXPECT_EQ(doc.FrameDIBXOR(1).Width(), 10);
  EXPECT_EQ(doc.FrameLeft(1), 65530);
  EXPECT_TRUE(tv::CropFrame(doc, 1, Rect{2, 1, 5, 2}));
  EXPECT_EQ(doc.FrameDIBXOR(1).Width(), 3);
  EXPECT_EQ(doc.FrameLeft(1), 65532);
  EXPECT_EQ(doc.FrameTop(1), 1);
}

// ---- The optimise-and-save step and bad input ------------------------------------

TEST(OptimizedSave, OneFrameGifIsWrittenNonInterlacedWithoutComments) {
  GifBuild g = Screen(5, 9, Grey(4));
  // Indices cycle through 0, 1 and 2 by (x + y) % 3, so the frame is not uniform.
  auto f = MakeFrame(0, 0, 5, 9, [](int x, int y) { return static_cast<std::uint8_t>((x + y) % 3); });
  f.interlaced = true;
  f.comments = {"hello"};
  g.frames.push_back(f);
  g.trailingComments = {"bye"};
  tvtest::TempDir work;
  tv::cGIF doc;
  Load(doc, g);
  ASSERT_TRUE(tv::pvSaveOptimizedTmpGIF(doc, (work / "o.gif").string(), 0, false, true, true));
  tv::cGIF back;
  ASSERT_TRUE(back.LoadFromFile((work / "o.gif").string()));
  // Interlacing and both comment blocks are expected to be gone after the save.
  EXPECT_FALSE(back.FrameInterlaced(1));
  EXPECT_EQ(back.FrameCommentsCount(1), 0);
  EXPECT_EQ(back.TrailingCommentsCount(), 0);
  // The built bytes and the saved file are compared as timelines, so pictures and delays must
  // agree even though the frame layout may differ.
  EXPECT_EQ(tvtest::CompareTimelines(tvtest::BuildTimeline(tvtest::EncodeGif(g)),
                                     tvtest::BuildTimelineFromFile(work / "o.gif")),
            "");
  // A save that cannot be written reports false.
  tv::cGIF again;
  Load(again, g);
  // The "missing" directory is never created, so writing inside it fails.
  EXPECT_FALSE(tv::pvSaveOptimizedTmpGIF(again, (work / "missing" / "o.gif").string(), 0, false, true, true));
}

TEST(OptimizedSave, EmptyDocumentGoesThroughEveryPassAndIsNotSaved) {
  tvtest::TempDir work;
  tv::cGIF doc;
  // With no frames, nothing is written and the call returns false.
  EXPECT_FALSE(tv::pvSaveOptimizedTmpGIF(doc, (work / "o.gif").string(), 0, true, true, true));
  EXPECT_EQ(doc.FramesCount(), 0);
}

// Delays whose sum passes what a file can store: the difference pass stops
// there, the frames it could not merge stay whole, the animation is intact.
TEST(OptimizedSave, DelaySumsPastTheLimitStopThePassCleanly) {
  GifBuild g = Screen(3, 3, Grey(4));
  g.loops = 0;
  // Frames 1 to 3 look alike. 40000 + 30000 = 70000 would pass the 65535 a delay field holds,
  // while 30000 + 20000 = 50000 fits.
  for (int delay : {40000, 30000, 20000}) {
    auto f = Solid(0, 0, 3, 3, 1);
    f.delayCs = delay;
    g.frames.push_back(f);
  }
  // A 1 x 1 change at (1, 1) ends the run of equal frames.
  g.frames.push_back(Solid(1, 1, 1, 1, 2));
  tvtest::TempDir work;
  const auto r = tvtest::OptimiseAndCompare(tvtest::EncodeGif(g), work.path());
  ASSERT_TRUE(r.saved);
  EXPECT_EQ(r.difference, "");
  tv::cGIF doc;
  Load(doc, g);
  // The pass reports false when it stops at the limit, yet the delays checked next must still add
  // up.
  EXPECT_FALSE(tv::OptimizeFrameDifferences(doc, 0));
  // With four frames left, frames 1 to 3 hold the three delays. With three left, frames 2 and 3
  // were merged into frame 2, and frame 3 is the small change. Either way the sum is 90000.
  EXPECT_EQ(doc.FrameDelay(1) + (doc.FramesCount() > 3 ? doc.FrameDelay(2) : 0) +
                (doc.FramesCount() > 3 ? doc.FrameDelay(3) : doc.FrameDelay(2)),
            90000);
}

TEST(OptimizedSave, ThirtyThousandFramesAndTinyOnes) {
  GifBuild g = Screen(1, 1, Grey(2));
  g.loops = 0;
  // The colour flips every three frames by (i / 3) % 2, giving runs of equal frames to merge.
  // Delays 2 to 6 all stay above 1, so none is shown as 10.
  for (int i = 0; i < 30000; ++i) {
    auto f = Solid(0, 0, 1, 1, static_cast<std::uint8_t>((i / 3) % 2));
    f.delayCs = 2 + i % 5;
    g.frames.push_back(f);
  }
  tvtest::TempDir work;
  const auto r = tvtest::OptimiseAndCompare(tvtest::EncodeGif(g), work.path());
  ASSERT_TRUE(r.loaded);
  ASSERT_TRUE(r.saved);
  EXPECT_EQ(r.difference, "");
  EXPECT_LT(r.resultBytes, r.sourceBytes);
}

}  // namespace

namespace {

// The engine's GIF path runs the passes: an animation with a repeated frame
// and a small change comes out smaller and shows the same.
TEST(GifPathOptimises, RepeatedAndSlightlyChangedFramesShrinkAndLookTheSame) {
  GifBuild g = Screen(40, 30, Grey(16));
  g.loops = 0;
  // Index (x / 4 + y / 3) % 16 paints 4 x 3 blocks across the 16 greys.
  auto base = MakeFrame(0, 0, 40, 30, [](int x, int y) { return static_cast<std::uint8_t>((x / 4 + y / 3) % 16); });
  g.frames.push_back(base);
  // The repeat adds nothing visible and is expected to merge with frame 1, leaving 2 frames.
  g.frames.push_back(base);
  auto changed = base;
  // Pixel (7, 5) had (7 / 4 + 5 / 3) % 16 = 2 and now takes 15. It is the only change, so output
  // frame 2 is cut to 1 pixel wide.
  changed.pixels[5 * 40 + 7] = 15;
  // Interlacing and a comment are set on the changed frame so the checks on output frame 2 can see
  // that both are dropped.
  changed.interlaced = true;
  changed.comments = {"note"};
  g.frames.push_back(changed);
  tvtest::TempDir work;
  tvtest::WriteAll(work / "in.gif", tvtest::EncodeGif(g));
  tv::GifPath path;
  ASSERT_TRUE(path.LoadFromFile((work / "in.gif").string()));
  ASSERT_TRUE(path.SaveOptimized((work / "out.gif").string()));
  tv::cGIF out;
  ASSERT_TRUE(out.LoadFromFile((work / "out.gif").string()));
  EXPECT_EQ(out.FramesCount(), 2);
  EXPECT_EQ(out.FrameDIBXOR(2).Width(), 1);
  EXPECT_FALSE(out.FrameInterlaced(2));
  EXPECT_EQ(out.FrameCommentsCount(2), 0);
  EXPECT_EQ(tvtest::CompareTimelines(tvtest::BuildTimelineFromFile(work / "in.gif"),
                                     tvtest::BuildTimelineFromFile(work / "out.gif")),
            "");
}

}  // namespace
