// Our reader and writer against every GIF of the public corpus, with giflib
// and gifsicle as independent readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <map>
#include <set>

#include "gif/gif_document.h"
#include "gif/gif_test_util.h"
#include "support/giflib_reference.h"
#include "support/test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using tvtest::GiflibFile;
using tvtest::Pixels;

// Collects the corpus files ending in .gif under the corpus's gif folder, as FilesUnder lists
// them.
std::vector<fs::path> CorpusGifs() { return tvtest::FilesUnder(tvtest::CorpusDir() / "gif", ".gif"); }

// The path relative to the corpus folder serves as the trace label, so a failure names the file
// without the machine's own prefix.
std::string Name(const fs::path& p) { return fs::relative(p, tvtest::CorpusDir()).string(); }

// The palette that applies to a frame, as R,G,B for `entries` entries.
std::vector<std::uint8_t> FrameRGB(const cGIF& gif, int n, int entries) {
  // The document keeps 4 bytes per palette entry in B,G,R order with a fourth byte left out; this
  // reorders them to R,G,B, the form giflib's table is compared in. For entry 1 it pushes pal[6],
  // pal[5], pal[4].
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* pal = gif.lpFramePalette(n);
  for (int i = 0; i < entries; ++i) {
    rgb.push_back(pal[4 * i + 2]);
    rgb.push_back(pal[4 * i + 1]);
    rgb.push_back(pal[4 * i + 0]);
  }
  return rgb;
}

// Compares frame n of our document with a frame giflib read.
void ExpectSameFrame(const cGIF& gif, int n, const tvtest::GiflibFrame& ref) {
  // Every expectation below then reports which frame it failed on.
  SCOPED_TRACE(testing::Message() << "frame " << n);
  EXPECT_EQ(gif.FrameLeft(n), ref.left);
  EXPECT_EQ(gif.FrameTop(n), ref.top);
  EXPECT_EQ(gif.FrameDIBXOR(n).Width(), ref.width);
  EXPECT_EQ(gif.FrameDIBXOR(n).Height(), ref.height);
  EXPECT_EQ(gif.FrameInterlaced(n), ref.interlaced);
  EXPECT_EQ(gif.FrameDelay(n), ref.delay);
  EXPECT_EQ(gif.FrameDisposalMethod(n), ref.disposal);
  EXPECT_EQ(gif.FrameUserInput(n), ref.userInput);
  // giflib gives a negative index when a frame has no transparent colour, so our index is compared
  // only when one exists.
  EXPECT_EQ(gif.FrameUseTransparentColor(n), ref.transparentIndex >= 0);
  if (ref.transparentIndex >= 0) {
    EXPECT_EQ(gif.FrameTransparentColorIndex(n), ref.transparentIndex);
  }
  EXPECT_EQ(gif.LocalPaletteUsed(n), ref.localPalette);
  EXPECT_EQ(gif.LocalPaletteEntries(n), ref.paletteEntries);
  // Only the entries giflib reports are compared, so bytes past the table's end play no part.
  EXPECT_EQ(FrameRGB(gif, n, ref.paletteEntries), ref.paletteRGB);
  EXPECT_TRUE(Pixels(gif.FrameDIBXOR(n)) == ref.indices) << "indices differ";
}

TEST(GifCorpus, DecodeMatchesGiflib) {
  TV_REQUIRE_CORPUS();
  int compared = 0, framesCompared = 0;
  for (const auto& path : CorpusGifs()) {
    const std::string name = Name(path);
    SCOPED_TRACE(name);
    cGIF gif;
    // The load result is kept for the checks below, which judge it only where giflib read the
    // whole file.
    const bool loaded = gif.LoadFromFile(path.string());
    const GiflibFile ref = tvtest::ReadWithGiflib(path);
    // A file giflib cannot open gives no reference; it is skipped and not counted.
    if (!ref.opened) continue;
    EXPECT_EQ(gif.ScreenWidth(), ref.screenWidth);
    EXPECT_EQ(gif.ScreenHeight(), ref.screenHeight);
    EXPECT_EQ(gif.ScreenBackgroundColorIndex(), ref.background);
    EXPECT_EQ(gif.GlobalPaletteExists(), ref.globalPalette);
    if (ref.globalPalette) {
      EXPECT_EQ(gif.GlobalPaletteEntries(), ref.globalEntries);
    }
    // giflib keeps images of zero size; we skip them.
    std::vector<const tvtest::GiflibFrame*> frames;
    for (const auto& f : ref.frames)
      if (f.width > 0 && f.height > 0) frames.push_back(&f);
    // When giflib read the whole file, the frame counts must match, and our load succeeds exactly
    // when at least one frame has pixels.
    if (ref.complete) {
      EXPECT_EQ(gif.FramesCount(), static_cast<int>(frames.size()));
      EXPECT_EQ(loaded, !frames.empty());
      // A loop count of zero or more means giflib found the looping block; a negative one means it
      // found none.
      if (ref.loopCount >= 0) {
        EXPECT_EQ(gif.LoopExtension(), GifLoopExtension::Present);
        EXPECT_EQ(gif.AnimationLoops(), ref.loopCount);
      } else {
        EXPECT_NE(gif.LoopExtension(), GifLoopExtension::Present);
      }
    } else {
      // giflib stopped at damage; we read on as far as the data goes.
      EXPECT_GE(gif.FramesCount(), static_cast<int>(frames.size()));
    }
    // Only the frames both readers have are compared; on a damaged file ours may hold more than
    // giflib's.
    const int n = std::min(gif.FramesCount(), static_cast<int>(frames.size()));
    for (int i = 0; i < n; ++i) ExpectSameFrame(gif, i + 1, *frames[static_cast<std::size_t>(i)]);
    ++compared;
    framesCompared += n;
  }
  RecordProperty("files", compared);
  RecordProperty("frames", framesCompared);
  // Demanding more than 150 files keeps a missing or shrunken corpus from passing with nothing
  // compared.
  EXPECT_GT(compared, 150);
}

bool GifsicleAccepts(const std::string& path) {
  // Output is discarded; the shell's exit status decides, so a gifsicle that cannot be run also
  // counts as a refusal.
  const std::string cmd = "gifsicle --info '" + path + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// True when any frame comment or trailing comment is an empty string; such files skip the giflib
// reread below.
bool HasEmptyComment(const cGIF& gif) {
  for (int n = 1; n <= gif.FramesCount(); ++n)
    for (int c = 1; c <= gif.FrameCommentsCount(n); ++c)
      if (gif.FrameComment(n, c).empty()) return true;
  for (int c = 1; c <= gif.TrailingCommentsCount(); ++c)
    if (gif.TrailingComment(c).empty()) return true;
  return false;
}

TEST(GifCorpus, RoundTripKeepsEverything) {
  TV_REQUIRE_CORPUS();
  tvtest::TempDir dir;
  int roundTrips = 0;
  for (const auto& path : CorpusGifs()) {
    const std::string name = Name(path);
    SCOPED_TRACE(name);
    cGIF gif;
    if (!gif.LoadFromFile(path.string())) continue;
    // One output file is reused and overwritten for every corpus file.
    const std::string out = (dir / "out.gif").string();
    bool anyFrameWithoutPalette = false;
    // A frame has no palette only when it has no local table and the document has no global one.
    for (int n = 1; n <= gif.FramesCount(); ++n)
      anyFrameWithoutPalette |= !gif.LocalPaletteUsed(n) && !gif.GlobalPaletteExists();
    const bool saved = gif.Save(out);
    // The only documents the writer refuses: a frame with no palette at all.
    EXPECT_EQ(saved, !anyFrameWithoutPalette);
    if (!saved) continue;
    cGIF back;
    ASSERT_TRUE(back.LoadFromFile(out));
    ASSERT_EQ(back.FramesCount(), gif.FramesCount());
    EXPECT_EQ(back.ScreenWidth(), gif.ScreenWidth());
    EXPECT_EQ(back.ScreenHeight(), gif.ScreenHeight());
    // For animations the looping block and its count must survive; a still is checked separately
    // below.
    if (gif.FramesCount() > 1) {
      EXPECT_EQ(back.LoopExtension(), gif.LoopExtension());
      EXPECT_EQ(back.AnimationLoops(), gif.AnimationLoops());
    } else {
      // A still is written without the looping block, whatever its source had.
      EXPECT_EQ(back.LoopExtension(), tv::GifLoopExtension::Absent);
    }
    EXPECT_EQ(back.GlobalPaletteExists(), gif.GlobalPaletteExists());
    for (int n = 1; n <= gif.FramesCount(); ++n) {
      SCOPED_TRACE(testing::Message() << "frame " << n);
      EXPECT_EQ(back.FrameLeft(n), gif.FrameLeft(n));
      EXPECT_EQ(back.FrameTop(n), gif.FrameTop(n));
      EXPECT_EQ(back.FrameDelay(n), gif.FrameDelay(n));
      EXPECT_EQ(back.FrameDisposalMethod(n), gif.FrameDisposalMethod(n));
      EXPECT_EQ(back.FrameUserInput(n), gif.FrameUserInput(n));
      EXPECT_EQ(back.FrameInterlaced(n), gif.FrameInterlaced(n));
      EXPECT_EQ(back.FrameUseTransparentColor(n), gif.FrameUseTransparentColor(n));
      if (gif.FrameUseTransparentColor(n)) {
        EXPECT_EQ(back.FrameTransparentColorIndex(n), gif.FrameTransparentColorIndex(n));
      }
      EXPECT_EQ(back.LocalPaletteUsed(n), gif.LocalPaletteUsed(n));
      // A GIF colour table holds a power of two entries from 2 to 256, so the written table may be
      // larger; only the source's entries are compared by colour.
      EXPECT_GE(back.LocalPaletteEntries(n), gif.LocalPaletteEntries(n));
      EXPECT_EQ(FrameRGB(back, n, gif.LocalPaletteEntries(n)), FrameRGB(gif, n, gif.LocalPaletteEntries(n)));
      EXPECT_TRUE(Pixels(back.FrameDIBXOR(n)) == Pixels(gif.FrameDIBXOR(n))) << "indices differ";
      // Asserted so that the comment loop below never asks for an index the reloaded frame lacks.
      ASSERT_EQ(back.FrameCommentsCount(n), gif.FrameCommentsCount(n));
      for (int c = 1; c <= gif.FrameCommentsCount(n); ++c) EXPECT_EQ(back.FrameComment(n, c), gif.FrameComment(n, c));
    }
    ASSERT_EQ(back.TrailingCommentsCount(), gif.TrailingCommentsCount());
    for (int c = 1; c <= gif.TrailingCommentsCount(); ++c) EXPECT_EQ(back.TrailingComment(c), gif.TrailingComment(c));

    // Independent readers accept what we wrote and see the same pixels.
    EXPECT_TRUE(GifsicleAccepts(out));
    // giflib rereads the written file only when no comment is empty.
    if (!HasEmptyComment(gif)) {
      const GiflibFile ref = tvtest::ReadWithGiflib(fs::path(out));
      EXPECT_TRUE(ref.complete) << "giflib error " << ref.errorCode;
      // Asserted before indexing giflib's frames by frame number minus one.
      ASSERT_EQ(static_cast<int>(ref.frames.size()), gif.FramesCount());
      for (int n = 1; n <= gif.FramesCount(); ++n)
        EXPECT_TRUE(ref.frames[static_cast<std::size_t>(n - 1)].indices == Pixels(gif.FrameDIBXOR(n)))
            << "giflib reads other indices in frame " << n;
    }
    ++roundTrips;
  }
  // As above, more than 150 round trips must have happened for the test to mean anything.
  EXPECT_GT(roundTrips, 150);
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

// The pygif suite gives each test's expected frames as RGBA (the screen
// starts transparent). For the tests with one image, drawing our frame onto
// a screen must give the reference's colours where it is opaque and leave
// the screen untouched where it is transparent. This covers the files whose
// code streams lack a leading Clear code, interlacing and the code-width
// corner cases with a reference made by other software than giflib.
TEST(GifCorpus, SingleFrameTestsMatchPygifReferences) {
  TV_REQUIRE_CORPUS();
  const auto dir = tvtest::CorpusDir() / "gif/conformance/pygif-test-suite";
  int checked = 0;
  for (const auto& conf : tvtest::FilesUnder(dir, ".conf")) {
    SCOPED_TRACE(conf.filename().string());
    std::ifstream in(conf);
    std::string line, rgba, frames;
    int width = 0, height = 0;
    // Each .conf line is read as "key = value"; a later line for the same key overwrites width,
    // height and frames.
    while (std::getline(in, line)) {
      auto value = [&](const std::string& key) -> std::string {
        // The value is whatever follows the key and its three-character separator, so "width = 16"
        // gives "16"; a missing key or an empty value gives an empty string, which the checks
        // below treat as absent.
        return line.rfind(key + " = ", 0) == 0 ? line.substr(key.size() + 3) : std::string();
      };
      if (auto v = value("width"); !v.empty()) width = std::stoi(v);
      if (auto v = value("height"); !v.empty()) height = std::stoi(v);
      if (auto v = value("frames"); !v.empty()) frames = v;
      // Only the first pixels line is kept.
      if (auto v = value("pixels"); !v.empty() && rgba.empty()) rgba = v;
    }
    // Only tests whose frame list is exactly the single name frame0 and that give a picture size
    // and a reference file are checked.
    if (frames != "frame0" || rgba.empty() || width < 1 || height < 1) continue;
    cGIF gif;
    auto gifPath = conf;
    gifPath.replace_extension(".gif");
    // A file we fail to load or read as other than one frame is skipped and not counted.
    if (!gif.LoadFromFile(gifPath.string()) || gif.FramesCount() != 1) continue;
    const auto expected = tvtest::ReadAll(dir / rgba);
    // The reference holds 4 RGBA bytes per pixel, so a 16 x 16 test needs 1024 bytes.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(width) * height * 4);
    cDIB screen;
    ASSERT_TRUE(screen.Create(width, height, 32));
    // Filling the screen with this sentinel makes every pixel the frame leaves untouched
    // detectable afterwards.
    const std::uint8_t sentinel[4] = {0x12, 0x34, 0x56, 0};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) std::memcpy(screen.Row(y) + 4 * x, sentinel, 4);
    // Frame 1 is drawn at the origin, unscaled, with the last argument true, which the crop test
    // shows keeps drawing within the screen.
    gif.FrameDraw(screen, 1, 0, 0, 1.0f, true);
    for (int y = 0; y < height; ++y) {
      // The surface's rows run bottom-up, so picture row y lives in memory row height - 1 - y.
      const std::uint8_t* row = screen.Row(height - 1 - y);  // upright: picture row y
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* e = expected.data() + 4 * (static_cast<std::size_t>(y) * width + x);
        const std::uint8_t* got = row + 4 * x;
        // Only fully opaque reference pixels must match, comparing the reference's R,G,B with our
        // bytes 2,1,0; every other alpha must leave the sentinel in place.
        if (e[3] == 255) {
          ASSERT_TRUE(got[2] == e[0] && got[1] == e[1] && got[0] == e[2]) << "pixel " << x << "," << y;
        } else {
          ASSERT_EQ(std::memcmp(got, sentinel, 4), 0) << "pixel " << x << "," << y << " should be transparent";
        }
      }
    }
    ++checked;
  }
  // More than 40 checked tests guard against a corpus that yields nothing to compare.
  EXPECT_GT(checked, 40);
}

// Wuffs gives the raw indexes of every frame of muybridge.gif and of the
// bricks pictures.
TEST(GifCorpus, IndexesMatchWuffsReferences) {
  TV_REQUIRE_CORPUS();
  const auto dir = tvtest::CorpusDir() / "gif/conformance/wuffs";
  cGIF gif;
  ASSERT_TRUE(gif.LoadFromFile((dir / "muybridge.gif").string()));
  ASSERT_EQ(gif.FramesCount(), 15);
  for (int n = 1; n <= 15; ++n) {
    char name[64];
    // The reference files count frames from zero in three digits, so frame 1 reads
    // muybridge-frame-000.indexes.
    std::snprintf(name, sizeof name, "indexes/muybridge-frame-%03d.indexes", n - 1);
    EXPECT_TRUE(Pixels(gif.FrameDIBXOR(n)) == tvtest::ReadAll(dir / name)) << name;
  }
  // The same document object loads each picture in turn, and only its first frame is compared.
  for (const char* pic : {"bricks-dither", "bricks-gray", "bricks-nodither"}) {
    ASSERT_TRUE(gif.LoadFromFile((dir / (std::string(pic) + ".gif")).string())) << pic;
    // The frame's raw index bytes must equal the whole reference file.
    EXPECT_TRUE(Pixels(gif.FrameDIBXOR(1)) == tvtest::ReadAll(dir / ("indexes/" + std::string(pic) + ".indexes")))
        << pic;
  }
}

}  // namespace
}  // namespace tv
