// Generated animations covering disposal methods 0 to 7, transparency,
// local and global palettes, interlacing and frame placement go through the
// GIF path and must show the same animation as their source. Each case
// that once showed a fault of a pass is named after that fault.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "gif/gif_document.h"
#include "gifopt/fidelity_support.h"
#include "gifopt/optimized_save.h"
#include "support/gif_builder.h"
#include "support/test_support.h"

namespace {

using tvtest::GifBuild;
using tvtest::GifBuildFrame;
using tvtest::MakeFrame;
using tvtest::Rgb;

const std::vector<Rgb> kColours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255},
                                   {0, 0, 0},   {255, 0, 0}, {9, 9, 9},   {200, 100, 50}};

GifBuild NewGif(int width, int height, std::vector<Rgb> palette) {
  GifBuild g;
  g.width = width;
  g.height = height;
  g.globalPalette = std::move(palette);
  return g;
}

// Both ways of writing: the first difference, named by the mode.
std::string Check(const GifBuild& gif, int eOM = 0, bool secondPalettePass = false) {
  tvtest::TempDir work;
  const auto bytes = tvtest::EncodeGif(gif);
  for (tvtest::GifWriteMode mode : tvtest::kGifWriteModes) {
    const auto r = tvtest::OptimiseAndCompare(bytes, work.path(), eOM, secondPalettePass, mode);
    const std::string name = std::string(tvtest::ModeName(mode)) + ": ";
    if (!r.source.info.Unambiguous()) return "generated source is ambiguous: " + r.source.info.message;
    if (!r.loaded) return name + "reader refused the source";
    if (!r.saved) return name + "result not written";
    if (!r.difference.empty()) return name + r.difference;
    if (mode == tvtest::GifWriteMode::Thorough) {
      if (const std::string broken = tvtest::ThoroughPromises(r); !broken.empty()) return name + broken;
    }
  }
  return {};
}

GifBuildFrame Solid(int left, int top, int w, int h, std::uint8_t index) {
  return MakeFrame(left, top, w, h, [&](int, int) { return index; });
}

// ---- Faults of the passes as written, one small case each ----------------

// A frame that clears its rectangle on disposal must not be cut: the cut
// frame would clear less.
TEST(GeneratedFidelity, DisposalTwoFrameIsNotCutByDifferences) {
  GifBuild g = NewGif(4, 4, kColours);
  g.loops = 0;
  g.frames.push_back(Solid(0, 0, 4, 4, 0));
  g.frames[0].disposal = 1;
  auto second = Solid(0, 0, 4, 4, 0);
  second.pixels[5] = 1;  // one changed pixel
  second.disposal = 2;
  g.frames.push_back(second);
  g.frames.push_back(Solid(1, 1, 1, 1, 2));
  EXPECT_EQ(Check(g), "");
}

TEST(GeneratedFidelity, DisposalTwoFrameIsNotCutByTransparentBorders) {
  GifBuild g = NewGif(4, 4, kColours);
  g.loops = 0;
  g.frames.push_back(Solid(0, 0, 4, 4, 0));
  auto second = Solid(0, 0, 4, 4, 3);
  second.transparent = true;
  second.transparentIndex = 3;
  second.pixels[5] = 1;
  second.disposal = 2;
  g.frames.push_back(second);
  g.frames.push_back(Solid(3, 3, 1, 1, 2));
  EXPECT_EQ(Check(g), "");
}

// A fully transparent frame after a clearing frame is the time during which
// the cleared screen shows.
TEST(GeneratedFidelity, TransparentFrameAfterClearingFrameIsKept) {
  for (int disposal : {2, 3, 4}) {
    SCOPED_TRACE(disposal);
    GifBuild g = NewGif(4, 4, kColours);
    g.loops = 0;
    g.frames.push_back(Solid(0, 0, 4, 4, 0));
    g.frames.push_back(Solid(1, 1, 2, 2, 1));
    g.frames[1].disposal = disposal;
    auto empty = Solid(0, 0, 4, 4, 3);
    empty.transparent = true;
    empty.transparentIndex = 3;
    g.frames.push_back(empty);
    g.frames.push_back(Solid(0, 0, 1, 1, 2));
    EXPECT_EQ(Check(g), "");
  }
}

// Frame i restores on disposal: frame i - 1's clearing is what it restores.
TEST(GeneratedFidelity, DisposalIsKeptBeforeARestoringFrame) {
  for (int restore : {3, 4}) {
    SCOPED_TRACE(restore);
    GifBuild g = NewGif(4, 4, kColours);
    g.loops = 0;
    g.frames.push_back(Solid(0, 0, 4, 4, 0));
    g.frames[0].disposal = 2;
    g.frames.push_back(Solid(0, 0, 4, 4, 1));
    g.frames[1].disposal = restore;
    g.frames.push_back(Solid(0, 0, 1, 1, 2));
    EXPECT_EQ(Check(g), "");
  }
}

// Equal pictures in a row may become one frame only where every player
// reads the same time for it: browsers show 0 and 1 as 10, others take the
// delay as written. Each run of delays over one picture, then another
// picture, in both modes; the check reads both ways.
TEST(GeneratedFidelity, EqualPicturesKeepTheirTimeUnderBothDelayReadings) {
  const std::vector<std::vector<int>> runs = {
      {5, 0}, {5, 1}, {0, 0}, {1, 1}, {0, 0, 10}, {0, 5, 5}, {5, 5, 0, 5}, {2, 2}, {16, 0, 0, 0, 0},
  };
  for (const auto& delays : runs) {
    for (bool transparentRepeat : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(delays) + (transparentRepeat ? " transparent repeats" : ""));
      GifBuild g = NewGif(3, 3, kColours);
      g.loops = 0;
      for (std::size_t i = 0; i < delays.size(); ++i) {
        GifBuildFrame f = Solid(0, 0, 3, 3, 0);
        if (i > 0 && transparentRepeat) {
          f = Solid(0, 0, 3, 3, 3);
          f.transparent = true;
          f.transparentIndex = 3;
        }
        f.delayCs = delays[i];
        g.frames.push_back(f);
      }
      g.frames.push_back(Solid(0, 0, 3, 3, 1));
      EXPECT_EQ(Check(g), "");
    }
  }
}

// An image 0 wide or 0 high draws nothing but is shown for its delay; its
// time stays where it was, whatever its disposal and the delays around it.
TEST(GeneratedFidelity, ImageWithoutPixelsKeepsItsTime) {
  for (int delay : {0, 1, 300}) {
    for (int disposal : {0, 2, 3}) {
      for (int before : {1, 10}) {
        SCOPED_TRACE("delay " + std::to_string(delay) + " disposal " + std::to_string(disposal) + " after " +
                     std::to_string(before));
        GifBuild g = NewGif(4, 4, kColours);
        g.loops = 0;
        g.frames.push_back(Solid(0, 0, 4, 4, 0));
        g.frames[0].delayCs = before;
        GifBuildFrame empty = Solid(1, 1, 0, 2, 0);
        empty.delayCs = delay;
        empty.disposal = disposal;
        g.frames.push_back(empty);
        g.frames.push_back(Solid(1, 1, 2, 2, 1));
        EXPECT_EQ(Check(g), "");
      }
    }
  }
}

// Disposal 4 restores like 3 and 5 to 7 keep like 1, and the stored value
// is written back unchanged.
TEST(GeneratedFidelity, DisposalsFourToSevenAreTreatedAsBrowsersDoAndKept) {
  for (int d = 4; d <= 7; ++d) {
    SCOPED_TRACE(d);
    GifBuild g = NewGif(4, 4, kColours);
    g.loops = 0;
    g.frames.push_back(Solid(0, 0, 4, 4, 0));
    g.frames.push_back(Solid(1, 1, 2, 2, 1));
    g.frames[1].disposal = d;
    // Inside frame 2 and equal to it there: after a restore it is all that
    // shows of frame 2's colour.
    g.frames.push_back(Solid(1, 1, 1, 1, 1));
    g.frames.push_back(Solid(0, 0, 1, 1, 2));
    EXPECT_EQ(Check(g), "");
    tvtest::TempDir work;
    tv::cGIF doc;
    ASSERT_TRUE(doc.LoadFromStream(tvtest::EncodeGif(g)));
    ASSERT_TRUE(tv::pvSaveOptimizedTmpGIF(doc, (work / "o.gif").string(), 0, false, true, true));
    tv::cGIF back;
    ASSERT_TRUE(back.LoadFromFile((work / "o.gif").string()));
    bool found = false;
    for (int i = 1; i <= back.FramesCount(); ++i) found |= back.FrameDisposalMethod(i) == d;
    EXPECT_TRUE(found);
  }
}

// Pixels beyond the palette's entry count: the frame keeps its palette and
// pixels (no merge, no reduction), and nothing crashes. Once with such a
// frame on the global palette (nothing may be added to it), once with it
// on a local palette beside clean frames.
TEST(GeneratedFidelity, OutOfRangePixelsAreLeftAlone) {
  for (bool globalFrameOutOfRange : {true, false}) {
    SCOPED_TRACE(globalFrameOutOfRange);
    GifBuild g = NewGif(4, 4, {{1, 2, 3}, {4, 5, 6}});
    g.loops = 0;
    auto first = Solid(0, 0, 4, 4, 1);
    first.codeSize = 4;
    if (globalFrameOutOfRange) first.pixels[3] = 9;  // beyond the 2-entry global table
    g.frames.push_back(first);
    auto local = Solid(0, 0, 4, 4, 0);
    local.localPalette = {{7, 7, 7}, {8, 8, 8}};
    local.codeSize = 4;
    local.pixels[6] = 12;  // beyond its own table
    g.frames.push_back(local);
    auto clean = Solid(1, 1, 2, 2, 1);
    clean.localPalette = {{9, 9, 9}, {10, 10, 10}, {11, 11, 11}, {12, 12, 12}};
    g.frames.push_back(clean);
    EXPECT_EQ(Check(g), "");

    tv::cGIF doc;
    ASSERT_TRUE(doc.LoadFromStream(tvtest::EncodeGif(g)));
    tvtest::TempDir work;
    ASSERT_TRUE(tv::pvSaveOptimizedTmpGIF(doc, (work / "o.gif").string(), 0, true, true, true));
    if (globalFrameOutOfRange) {
      EXPECT_EQ(doc.GlobalPaletteEntries(), 2);
    }
    EXPECT_TRUE(doc.LocalPaletteUsed(2));
    EXPECT_EQ(doc.LocalPaletteEntries(2), 2);
    EXPECT_EQ(doc.FrameDIBXOR(2).Row(1)[2], 12);
  }
}

// A transparent index beyond the palette is still transparent.
TEST(GeneratedFidelity, TransparentIndexBeyondThePalette) {
  GifBuild g = NewGif(4, 4, kColours);
  g.loops = 0;
  g.frames.push_back(Solid(0, 0, 4, 4, 0));
  auto over = Solid(0, 0, 4, 4, 1);
  over.localPalette = {{50, 60, 70}, {80, 90, 100}};
  over.codeSize = 8;
  over.transparent = true;
  over.transparentIndex = 200;
  for (int i = 0; i < 8; ++i) over.pixels[static_cast<std::size_t>(i)] = 200;
  g.frames.push_back(over);
  g.frames.push_back(Solid(0, 0, 1, 1, 2));
  EXPECT_EQ(Check(g), "");
}

// Frames partly outside the screen, at its edges, and wholly outside.
TEST(GeneratedFidelity, FramesAtAndBeyondTheScreenEdges) {
  GifBuild g = NewGif(5, 5, kColours);
  g.loops = 0;
  g.frames.push_back(Solid(3, 3, 4, 4, 0));  // partly outside
  g.frames.push_back(Solid(3, 3, 4, 4, 0));
  g.frames[1].pixels[0] = 1;
  g.frames.push_back(Solid(3, 3, 4, 4, 0));
  g.frames[2].pixels[15] = 2;  // differs only off screen
  g.frames.push_back(Solid(9, 9, 2, 2, 1));  // wholly outside
  g.frames.push_back(Solid(0, 4, 5, 1, 3));  // bottom edge
  EXPECT_EQ(Check(g), "");
}

// ---- Exhaustive small combinations ------------------------------------------

struct Combo {
  int d1, d2;
  bool transparency, localPalettes, interlaced;
  int placement;
};

GifBuild MakeCombo(const Combo& c) {
  GifBuild g = NewGif(8, 6, kColours);
  g.loops = 0;
  auto decorate = [&](GifBuildFrame f, int disposal, int serial) {
    f.disposal = disposal;
    f.interlaced = c.interlaced;
    f.delayCs = 5 + serial;
    if (c.transparency) {
      f.transparent = true;
      f.transparentIndex = 3;
    }
    if (c.localPalettes && serial % 2 == 1) {
      f.localPalette = {kColours[7], kColours[6], kColours[0], kColours[3], kColours[1]};
      f.localPalette.resize(8, Rgb{1, 1, 1});
    }
    return f;
  };
  auto pattern = [](int x, int y) { return static_cast<std::uint8_t>((x * 3 + y * 5) % 5); };
  // Frame 1: most of the screen.
  g.frames.push_back(decorate(MakeFrame(0, 0, 8, 6, pattern), c.d1, 0));
  // Frame 2: placed by the case, a block changed.
  GifBuildFrame second;
  switch (c.placement) {
    case 0: second = MakeFrame(1, 1, 5, 4, pattern); break;      // inside
    case 1: second = MakeFrame(0, 0, 8, 6, pattern); break;      // same rectangle
    case 2: second = MakeFrame(5, 3, 6, 5, pattern); break;      // partly outside
    case 3: second = MakeFrame(7, 5, 1, 1, pattern); break;      // 1x1 in the corner
    default: second = MakeFrame(0, 0, 8, 1, pattern); break;     // along the top edge
  }
  if (second.pixels.size() > 2) second.pixels[1] = 2;
  g.frames.push_back(decorate(second, c.d2, 1));
  // Frame 3: identical to frame 2.
  g.frames.push_back(decorate(second, c.d1, 2));
  // Frame 4: transparent throughout when the case has transparency.
  g.frames.push_back(decorate(MakeFrame(2, 2, 3, 3, [&](int x, int) {
                                return static_cast<std::uint8_t>(c.transparency ? 3 : x % 2);
                              }),
                              c.d2, 3));
  // Frame 5: a small change to end on.
  g.frames.push_back(decorate(MakeFrame(0, 0, 2, 2, [](int, int) { return std::uint8_t{4}; }), 0, 4));
  return g;
}

TEST(GeneratedFidelity, EveryCombinationOfDisposalTransparencyPaletteAndPlacement) {
  int cases = 0;
  for (int d1 = 0; d1 <= 7; ++d1)
    for (int d2 = 0; d2 <= 7; ++d2)
      for (int t = 0; t < 2; ++t)
        for (int l = 0; l < 2; ++l)
          for (int placement = 0; placement < 5; ++placement) {
            const Combo c{d1, d2, t == 1, l == 1, (d1 + d2 + placement) % 3 == 0, placement};
            const std::string diff = Check(MakeCombo(c));
            EXPECT_EQ(diff, "") << "disposals " << d1 << "," << d2 << " transparency " << t << " local " << l
                                << " placement " << placement;
            ++cases;
          }
  EXPECT_EQ(cases, 8 * 8 * 2 * 2 * 5);
}

// Random small animations: frames copied from the one before with changes,
// repeated, transparent throughout, anywhere on and off the screen.
TEST(GeneratedFidelity, RandomAnimationsInAllModes) {
  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 1500; ++round) {
    GifBuild g = NewGif(1 + pick(9), 1 + pick(7), {});
    const bool global = pick(4) != 0;
    if (global) g.globalPalette.assign(kColours.begin(), kColours.begin() + 2 + pick(7));
    if (pick(3) != 0) g.loops = pick(3);
    const int frames = 1 + pick(6);
    GifBuildFrame prev;
    for (int f = 0; f < frames; ++f) {
      GifBuildFrame fr;
      const int kind = f == 0 ? 0 : pick(4);
      if (kind == 1) {
        fr = prev;  // repeat
      } else {
        const int w = 1 + pick(g.width + 2), h = 1 + pick(g.height + 2);
        const int x = pick(g.width + 1) - (pick(5) == 0 ? 0 : 0), y = pick(g.height + 1);
        fr = MakeFrame(x, y, w, h, [&](int, int) { return static_cast<std::uint8_t>(pick(4)); });
        if (kind == 2 && prev.pixels.size() > 0) {
          fr = prev;
          fr.pixels[static_cast<std::size_t>(pick(static_cast<int>(fr.pixels.size())))] ^= 1;
        }
      }
      fr.disposal = pick(8);
      fr.delayCs = pick(4) == 0 ? pick(2) : 2 + pick(20);
      fr.transparent = pick(2) == 0;
      fr.transparentIndex = pick(4);
      if (kind == 3) std::fill(fr.pixels.begin(), fr.pixels.end(), static_cast<std::uint8_t>(fr.transparentIndex));
      fr.localPalette.clear();
      if (!global || pick(3) == 0) {
        fr.localPalette.assign(kColours.begin() + pick(3), kColours.begin() + 4 + pick(4));
        std::shuffle(fr.localPalette.begin(), fr.localPalette.end(), rng);
      }
      fr.interlaced = pick(3) == 0;
      fr.controlBlock = pick(8) != 0;
      prev = fr;
      g.frames.push_back(fr);
    }
    for (int eOM : {0, 1}) {
      const std::string diff = Check(g, eOM, round % 2 == 0);
      if (!diff.empty()) {
        if (const char* dump = std::getenv("TV_GIFOPT_DUMP")) tvtest::WriteAll(dump, tvtest::EncodeGif(g));
        ADD_FAILURE() << "round " << round << " mode " << eOM << ": " << diff;
        return;
      }
    }
  }
}

}  // namespace
