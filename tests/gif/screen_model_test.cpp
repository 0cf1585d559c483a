// The screen model frame by frame: its pictures and flags against the
// giflib reference renderer, and the hashes, changed rectangles and opaque
// counts it keeps as it draws against the same values worked out again
// from each picture's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gif/screen_model.h"
#include "support/gif_builder.h"
#include "support/gif_render_reference.h"
#include "support/test_support.h"

namespace {

using tvtest::GifBuild;
using tvtest::GifBuildFrame;
using tvtest::Rgb;

// Keeps per frame the record ComposeScreens hands over and an owned copy of its picture, so the
// pictures can be compared after composing has finished.
struct Composed {
  tv::ScreenModelInfo info;
  std::vector<tv::ScreenFrame> frames;  // screen spans not kept
  std::vector<std::vector<std::uint32_t>> screens;
};

// Each callback stores the frame with its screen span emptied and copies the pixels from the
// callback's own argument, whose span is still set; it returns true for every frame.
Composed Compose(const std::vector<std::uint8_t>& bytes) {
  Composed c;
  c.info = tv::ComposeScreens(bytes, [&](const tv::ScreenFrame& f) {
    c.frames.push_back(f);
    c.frames.back().screen = {};
    c.screens.emplace_back(f.screen.begin(), f.screen.end());
    return true;
  });
  return c;
}

// The reference's screens are bytes, four per pixel, in the same frame order as Composed, with the
// disposal each frame was given.
struct Reference {
  tvtest::GifRenderInfo info;
  std::vector<int> disposals;
  std::vector<std::vector<std::uint8_t>> screens;
};

// Gathers every frame the reference renderer reports, in order, so index k lines up with index k
// of Compose.
Reference Render(const std::vector<std::uint8_t>& bytes) {
  Reference r;
  r.info = tvtest::RenderGif(bytes, [&](const tvtest::RenderedFrame& f) {
    r.disposals.push_back(f.disposal);
    r.screens.emplace_back(f.screen.begin(), f.screen.end());
  });
  return r;
}

// Hashes and opaque counts from the pixels; the changed rectangle holds
// every pixel that differs from the picture before, and is exactly their
// bounds when the image before kept the screen (each pixel is then drawn
// at most once since that picture).
void ExpectBookkeeping(const Composed& c, const std::vector<int>& disposals) {
  // The first picture is measured against an all-zero screen, so frame 0's changed rectangle is
  // the bounds of its non-zero pixels; with no frames the vector is empty and the loop never runs.
  std::vector<std::uint32_t> before(c.screens.empty() ? 0 : c.screens[0].size(), 0);
  for (std::size_t k = 0; k < c.frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const tv::ScreenFrame& f = c.frames[k];
    const auto& s = c.screens[k];
    // Only non-zero pixels add hash terms and count as opaque, so an all-zero picture has both
    // hashes and its count at 0.
    std::uint64_t a = 0, b = 0;
    std::int64_t opaque = 0;
    // The bounds start inverted (left at width, right at 0), so when no pixel changed x1 <= x0
    // still holds below.
    int x0 = f.width, y0 = f.height, x1 = 0, y1 = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] != 0) {
        a += tv::ScreenHashTermA(i, s[i]), b += tv::ScreenHashTermB(i, s[i]), ++opaque;
      }
      if (s[i] != before[i]) {
        // With width 23, i = 50 gives x = 4, y = 2.
        const int x = static_cast<int>(i % static_cast<std::size_t>(f.width)), y = static_cast<int>(i / f.width);
        // Right and bottom are exclusive, one past the last changed pixel.
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
      }
    }
    EXPECT_EQ(f.hashA, a);
    EXPECT_EQ(f.hashB, b);
    EXPECT_EQ(f.opaquePixels, opaque);
    // Frame 0 always counts as kept, and so does a frame after a disposal other than 2, 3 or 4; a
    // frame with no disposal recorded before it does not.
    const bool kept =
        k == 0 || (k - 1 < disposals.size() && disposals[k - 1] != 2 && disposals[k - 1] != 3 && disposals[k - 1] != 4);
    // An empty rectangle is required only after a kept screen; after a clear or restore the model
    // may report one even if nothing differs.
    if (x1 <= x0) {
      if (kept) {
        EXPECT_LE(f.dirty.right, f.dirty.left) << "nothing changed";
      }
    } else if (kept) {
      EXPECT_EQ(std::vector<int>({f.dirty.left, f.dirty.top, f.dirty.right, f.dirty.bottom}),
                std::vector<int>({x0, y0, x1, y1}));
    } else {
      // After a clear or restore the test only requires the rectangle to contain every changed
      // pixel, not to equal their bounds.
      EXPECT_TRUE(f.dirty.left <= x0 && f.dirty.top <= y0 && f.dirty.right >= x1 && f.dirty.bottom >= y1);
    }
    before = s;
  }
}

// Pictures and flags against the reference; `damaged` (-1: none) is the
// last image, whose data the reference does not define (giflib draws whole
// rows only): there every pixel it drew must match and `drawn` pixels must
// be opaque.
void ExpectAsReference(const std::vector<std::uint8_t>& bytes, int damaged = -1, std::int64_t drawn = 0) {
  const Composed c = Compose(bytes);
  const Reference r = Render(bytes);
  // With no reference result there is nothing to compare, so the rest of the check stops here with
  // the reference's message.
  ASSERT_FALSE(r.info.failed) << r.info.message;
  EXPECT_EQ(c.info.imageCount, r.info.imageCount);
  EXPECT_EQ(c.info.incompleteImage, r.info.incompleteImage);
  EXPECT_EQ(c.info.outOfRangeIndex, r.info.outOfRangeIndex);
  EXPECT_EQ(c.info.missingColorTable, r.info.missingColorTable);
  EXPECT_EQ(c.info.loopCount, r.info.loopCount);
  // For a damaged last image the two may disagree on whether the data ended early, so that flag is
  // compared only for whole files.
  if (damaged < 0) {
    EXPECT_EQ(c.info.endedEarly, r.info.endedEarly);
  }
  ASSERT_EQ(c.screens.size(), r.screens.size());
  for (std::size_t k = 0; k < c.screens.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const auto& ours = c.screens[k];
    const auto& theirs = r.screens[k];
    // The size check makes memcmp cover both buffers exactly; comparing bytes means our 32-bit
    // pixels must have the reference's byte order in memory.
    ASSERT_EQ(theirs.size(), ours.size() * 4);
    if (static_cast<int>(k) != damaged) {
      EXPECT_EQ(std::memcmp(theirs.data(), ours.data(), theirs.size()), 0);
      continue;
    }
    // In the damaged image only pixels the reference drew (non-zero) must match; ours may draw
    // more, and the opaque count is pinned to `drawn` instead.
    for (std::size_t i = 0; i < ours.size(); ++i) {
      std::uint32_t v;
      std::memcpy(&v, theirs.data() + 4 * i, 4);
      if (v != 0) {
        ASSERT_EQ(ours[i], v) << "pixel " << i;
      }
    }
    EXPECT_EQ(c.frames[k].opaquePixels, drawn);
  }
  ExpectBookkeeping(c, r.disposals);
}

// Eight colours, so patterns taken modulo 8 with code size 3 stay inside the table.
const std::vector<Rgb> kPalette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255},
                                   {0, 0, 0},   {90, 0, 9},  {9, 9, 9},   {200, 100, 50}};

// Index (x*7 + y*3 + salt + (x*y)%5) % modulo; x = 2, y = 1, salt 0, modulo 8 gives (14 + 3 + 2) %
// 8 = 3.
GifBuildFrame Pattern(int left, int top, int w, int h, int modulo, int salt = 0) {
  return tvtest::MakeFrame(left, top, w, h, [&](int x, int y) {
    return static_cast<std::uint8_t>((x * 7 + y * 3 + salt + (x * y) % 5) % modulo);
  });
}

GifBuild Screen(int w, int h, std::vector<GifBuildFrame> frames, std::vector<Rgb> palette = kPalette) {
  GifBuild g;
  g.width = w;
  g.height = h;
  g.globalPalette = std::move(palette);
  g.loops = 0;
  g.frames = std::move(frames);
  return g;
}

// Takes the frame by value, changes the copy and returns it, so a case can set a few fields
// inline.
template <typename F>
GifBuildFrame With(GifBuildFrame f, F change) {
  change(f);
  return f;
}

struct Case {
  const char* name;
  GifBuild gif;
};

TEST(ScreenModel, DrawsGeneratedImagesAsTheReference) {
  const std::vector<Case> cases = {
      {"frames with transparency and disposals",
       Screen(23, 17,
              {Pattern(0, 0, 23, 17, 8),
               With(Pattern(3, 2, 11, 9, 8, 1),
                    [](auto& f) { f.transparent = true, f.transparentIndex = 2, f.disposal = 2; }),
               With(Pattern(5, 4, 15, 12, 8, 2), [](auto& f) { f.disposal = 3; }),
               With(Pattern(1, 1, 9, 9, 8, 3), [](auto& f) { f.transparent = true, f.transparentIndex = 0; }),
               Pattern(2, 3, 4, 4, 8, 4)})},
      {"interlaced, tall and short", Screen(19, 41,
                                            {With(Pattern(2, 1, 17, 37, 8), [](auto& f) { f.interlaced = true; }),
                                             With(Pattern(0, 5, 19, 3, 8, 1), [](auto& f) { f.interlaced = true; }),
                                             With(Pattern(4, 0, 5, 1, 8, 2), [](auto& f) { f.interlaced = true; })})},
      {"partly and wholly off the screen",
       Screen(16, 12,
              {Pattern(10, 9, 30, 8, 8), With(Pattern(13, 2, 9, 20, 8, 1), [](auto& f) { f.interlaced = true; }),
               Pattern(16, 0, 4, 4, 8), Pattern(0, 12, 4, 4, 8), Pattern(300, 300, 3, 3, 8)})},
      {"indices past the table, transparent one too",
       Screen(12, 10,
              {With(Pattern(0, 0, 12, 10, 8), [](auto& f) { f.codeSize = 3; }),
               With(Pattern(1, 1, 8, 8, 8, 3),
                    [](auto& f) { f.codeSize = 3, f.transparent = true, f.transparentIndex = 6; })},
              {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})},
      {"transparent index past the table, only",
       Screen(12, 10,
              {With(Pattern(0, 0, 12, 10, 6),
                    [](auto& f) { f.codeSize = 3, f.transparent = true, f.transparentIndex = 5; })},
              {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {2, 2, 2}})},
      {"indices past the table off the screen",
       Screen(6, 6,
              {With(tvtest::MakeFrame(0, 0, 9, 9, [](int x, int y) { return x >= 6 || y >= 6 ? 7 : 1; }),
                    [](auto& f) { f.codeSize = 3; })},
              {{1, 2, 3}, {4, 5, 6}})},
      {"no colour table", Screen(9, 7, {Pattern(1, 1, 7, 5, 4)}, {})},
      {"empty images", Screen(9, 7, {Pattern(0, 0, 9, 7, 8), Pattern(2, 2, 0, 4, 8), Pattern(2, 2, 4, 0, 8)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectAsReference(tvtest::EncodeGif(c.gif));
  }
  // Each code size gets a palette of exactly 2^codeSize entries and indices modulo that count, so
  // no index is out of range.
  for (int codeSize = 1; codeSize <= 8; ++codeSize) {
    SCOPED_TRACE("code size " + std::to_string(codeSize));
    std::vector<Rgb> palette(std::size_t{1} << codeSize);
    for (std::size_t i = 0; i < palette.size(); ++i)
      palette[i] = {static_cast<std::uint8_t>(i), 7, static_cast<std::uint8_t>(255 - i)};
    const GifBuildFrame frame = With(Pattern(0, 0, 33, 21, 1 << codeSize), [&](auto& f) { f.codeSize = codeSize; });
    const auto bytes = tvtest::EncodeGif(Screen(33, 21, {frame}, palette));
    if (codeSize > 1) {
      ExpectAsReference(bytes);
      continue;
    }
    // giflib refuses 1-bit codes, which browsers decode: checked directly.
    const Composed c = Compose(bytes);
    EXPECT_FALSE(c.info.incompleteImage);
    ASSERT_EQ(c.screens.size(), 1u);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
      const Rgb& rgb = palette[frame.pixels[i]];
      // Alpha in the top byte, then blue, green, red: for palette entry 1, (1, 7, 254), this is
      // 0xFFFE0701.
      EXPECT_EQ(c.screens[0][i], 0xFF000000u | rgb.r | (rgb.g << 8) | (rgb.b << 16)) << "pixel " << i;
    }
    // One frame only: frame 0 is always treated as kept, so the disposal given does not matter.
    ExpectBookkeeping(c, {0});
  }
}

// Data cut short: the pixels it holds are drawn, the image is incomplete.
TEST(ScreenModel, DrawsWhatCutShortDataHolds) {
  struct Cut {
    int width, height;
    bool interlaced;
    int codeSize, keepBytes;
  };
  for (const Cut& cut : std::vector<Cut>{{13, 11, false, 3, 20},
                                         {13, 11, false, 3, 0},
                                         {13, 11, true, 3, 31},
                                         {40, 30, true, 5, 200},
                                         {7, 50, false, 1, 9},
                                         {29, 3, false, 8, 77}}) {
    SCOPED_TRACE(std::to_string(cut.width) + "x" + std::to_string(cut.height) + " kept " +
                 std::to_string(cut.keepBytes));
    // Every entry is a real colour, so every pixel drawn turns opaque and the opaque count equals
    // the pixels drawn.
    std::vector<Rgb> palette(std::size_t{1} << cut.codeSize, Rgb{50, 60, 70});
    palette[0] = {1, 2, 3};
    GifBuild gif = Screen(cut.width, cut.height, {Pattern(0, 0, cut.width, cut.height, 1 << cut.codeSize)}, palette);
    gif.frames[0].interlaced = cut.interlaced;
    gif.frames[0].codeSize = cut.codeSize;
    gif.frames[0].truncateDataAfter = cut.keepBytes;
    // The builder writes fixed-width codes with a Clear starting every group.
    const std::int64_t codes = cut.keepBytes * 8 / (cut.codeSize + 1);
    // Pixels per group; code size 1 gives 2^1 - 1 = 1, raised to 2.
    const std::int64_t group = std::max((1 << cut.codeSize) - 1, 2);
    // One code in each started group is a Clear: 40 codes in groups of 7 start 6 groups, leaving
    // 34 pixels, capped at the 13 x 11 = 143 the image has; 0 kept bytes gives 0.
    const std::int64_t drawn = std::min<std::int64_t>(codes - (codes + group - 1) / group, cut.width * cut.height);
    // The cut image is image 0, the only one.
    ExpectAsReference(tvtest::EncodeGif(gif), 0, drawn);
  }
}

TEST(ScreenModel, AgreesWithTheReferenceFrameByFrameOnTheCorpus) {
  TV_REQUIRE_CORPUS();
  int compared = 0;
  for (const auto& file : tvtest::FilesUnder(tvtest::CorpusDir() / "gif", ".gif")) {
    SCOPED_TRACE(file.string());
    const auto bytes = tvtest::ReadAll(file);
    const Reference r = Render(bytes);
    // A file the reference cannot render gives nothing to compare against and is skipped.
    if (r.info.failed) continue;
    const Composed c = Compose(bytes);
    ExpectBookkeeping(c, r.disposals);
    // Both must agree on whether the file is ambiguous; only unambiguous files are compared pixel
    // by pixel.
    EXPECT_EQ(c.info.Unambiguous(), r.info.Unambiguous());
    if (!r.info.Unambiguous()) continue;
    EXPECT_EQ(c.info.outOfRangeIndex, r.info.outOfRangeIndex);
    ASSERT_EQ(c.screens.size(), r.screens.size());
    for (std::size_t k = 0; k < c.screens.size(); ++k)
      ASSERT_EQ(std::memcmp(r.screens[k].data(), c.screens[k].data(), r.screens[k].size()), 0) << "frame " << k;
    ++compared;
  }
  // More than 50 files must reach the pixel comparison, so skipping nearly everything cannot pass.
  EXPECT_GT(compared, 50);
}

}  // namespace
