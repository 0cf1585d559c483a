/*
 * Tests for decoding GIF bytes into a cGIF document through LoadFromStream, MeasureLoad and
 * LoadFromFile. GifBuilder writes the input block by block (header, screen, extensions, image
 * descriptors, LZW data, trailer), and raw bytes can be spliced in to make broken or unusual
 * files. The tests cover what a load keeps: screen and palette fields, pixels, comments, looping
 * and graphic-control data, plus how frames are assigned. They also cover how the reader deals
 * with stray, truncated or oversized input and with the size limits. The memory figures from
 * MeasureLoad are checked against the document a real load produces and against what the load
 * reserves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "base/limits.h"
#include "gif/gif_document.h"
#include "gif/gif_test_util.h"
#include "support/test_support.h"

namespace tv {
namespace {

using tvtest::GifBuilder;
using tvtest::GreyRGB;
using tvtest::Pixels;

// Gives n deterministic palette indices below colours, from (i*7 + i/5) % colours. For example, i
// = 5 with 8 colours gives (35 + 1) % 8 = 4. The step of 7 plus the extra term every five pixels
// keeps runs short and irregular, which exercises the LZW code table.
std::vector<std::uint8_t> Ramp(int n, int colours) {
  std::vector<std::uint8_t> px;
  for (int i = 0; i < n; ++i) px.push_back(static_cast<std::uint8_t>((i * 7 + i / 5) % colours));
  return px;
}

TEST(GifReader, ScreenAndTrailerOnlyGivesNoFramesButTheScreen) {
  cGIF gif;
  // A file with a screen but no image must report failure, yet still fill in the screen size.
  EXPECT_FALSE(gif.LoadFromStream(GifBuilder().Header().Screen(30, 20).Trailer().b));
  EXPECT_EQ(gif.FramesCount(), 0);
  EXPECT_EQ(gif.ScreenWidth(), 30);
  EXPECT_EQ(gif.ScreenHeight(), 20);
}

TEST(GifReader, WrongSignatureOrVersionEmptiesTheDocument) {
  // Each header is wrong either in its signature, its case, its version letter or its length. The
  // image behind it is valid, so the failure and the emptied document come only from the header.
  // GIF87a is accepted as well as GIF89a.
  for (const char* header : {"GIF88a", "gif89a", "GIF89b", "PNG89a", "GIF8"}) {
    cGIF gif;
    gif.FrameInsert(1, 2, 2, false);
    const auto bytes = GifBuilder().Header(header).Screen(1, 1, GreyRGB(2)).Image(0, 0, 1, 1, {1}, 2).Trailer().b;
    EXPECT_FALSE(gif.LoadFromStream(bytes)) << header;
    EXPECT_EQ(gif.FramesCount(), 0) << header;
    EXPECT_EQ(gif.ScreenWidth(), 0) << header;
  }
  cGIF gif87;
  EXPECT_TRUE(gif87.LoadFromStream(
      GifBuilder().Header("GIF87a").Screen(1, 1, GreyRGB(2)).Image(0, 0, 1, 1, {1}, 2).Trailer().b));
}

TEST(GifReader, ReadsScreenPalettesAndPixels) {
  const auto px = Ramp(12 * 5, 8);
  const auto local = GreyRGB(4);
  // The screen is 40 x 30 with an 8-grey global table, background index 3 and aspect byte 49. The
  // first image uses the global table with LZW code size 3. The second image brings its own
  // 4-entry local table with code size 2.
  const auto bytes = GifBuilder()
                         .Header()
                         .Screen(40, 30, GreyRGB(8), 3, 49)
                         .Image(2, 3, 12, 5, px, 3)
                         .Image(1, 1, 2, 2, {3, 2, 1, 0}, 2, false, local)
                         .Trailer()
                         .b;
  cGIF gif;
  ASSERT_TRUE(gif.LoadFromStream(bytes));
  ASSERT_EQ(gif.FramesCount(), 2);
  EXPECT_EQ(gif.ScreenWidth(), 40);
  EXPECT_EQ(gif.ScreenBackgroundColorIndex(), 3);
  EXPECT_FLOAT_EQ(gif.ScreenPixelAspectRatio(), 1.0f);
  EXPECT_TRUE(gif.GlobalPaletteExists());
  EXPECT_EQ(gif.GlobalPaletteEntries(), 8);
  // Entry 7 of the grey ramp is white: B,G,R,0 in the document.
  EXPECT_EQ(gif.GlobalPaletteColor(7), 0xFFFFFF);
  // The fourth byte of each palette entry is written as 0.
  EXPECT_EQ(gif.lpGlobalPalette()[4 * 7 + 3], 0);
  // A frame without a local table gets a copy of the global one.
  EXPECT_FALSE(gif.LocalPaletteUsed(1));
  EXPECT_EQ(gif.LocalPaletteEntries(1), 8);
  EXPECT_EQ(std::memcmp(gif.lpFramePalette(1), gif.lpGlobalPalette(), 1024), 0);
  EXPECT_EQ(gif.FrameLeft(1), 2);
  EXPECT_EQ(gif.FrameTop(1), 3);
  EXPECT_EQ(Pixels(gif.FrameDIBXOR(1)), px);
  EXPECT_TRUE(gif.LocalPaletteUsed(2));
  EXPECT_EQ(gif.LocalPaletteEntries(2), 4);
  EXPECT_EQ(gif.lpFramePaletteColor(2, 3), 0xFFFFFF);
  // Entries past the ones in the file's local table must be zero rather than left over from
  // another table.
  EXPECT_EQ(gif.lpFramePaletteColor(2, 4), 0);  // beyond the file's entries: black
  EXPECT_EQ(Pixels(gif.FrameDIBXOR(2)), (std::vector<std::uint8_t>{3, 2, 1, 0}));
  // DIBXOR carries the frame palette as its colour table.
  EXPECT_EQ(std::memcmp(gif.FrameDIBXOR(2).ColorTable(), gif.lpFramePalette(2), 1024), 0);
}

TEST(GifReader, CommentsGoToTheNextFrameOrTheEnd) {
  // The bytes 0x21 0xFE 0x00 form a comment extension whose first sub-block has length 0, which
  // reads as an empty comment. The 300-character comment spans more than one 255-byte sub-block,
  // so the reader must join them.
  const auto bytes = GifBuilder()
                         .Header()
                         .Screen(1, 1, GreyRGB(2))
                         .Comment("first")
                         .Raw({0x21, 0xFE, 0x00})  // an empty comment
                         .Image(0, 0, 1, 1, {1}, 2)
                         .Comment(std::string(300, 'x'))
                         .Image(0, 0, 1, 1, {0}, 2)
                         .Comment("after")
                         .Trailer()
                         .b;
  cGIF gif;
  ASSERT_TRUE(gif.LoadFromStream(bytes));
  ASSERT_EQ(gif.FramesCount(), 2);
  ASSERT_EQ(gif.FrameCommentsCount(1), 2);
  EXPECT_EQ(gif.FrameComment(1, 1), "first");
  EXPECT_EQ(gif.FrameComment(1, 2), "");
  ASSERT_EQ(gif.FrameCommentsCount(2), 1);
  EXPECT_EQ(gif.FrameComment(2, 1), std::string(300, 'x'));
  // A comment after the last image has no next frame, so it goes to the trailing comments.
  ASSERT_EQ(gif.TrailingCommentsCount(), 1);
  EXPECT_EQ(gif.TrailingComment(1), "after");
}

TEST(GifReader, LoopingExtensionCountAndPresence) {
  // Counts 0 and 65535 are the ends of the 16-bit range, and a count of 0 must still show the
  // extension as Present. A file without the extension reads as Absent with count 0. That file
  // also has no trailer, which must not stop it loading.
  for (int count : {0, 5, 65535}) {
    cGIF gif;
    ASSERT_TRUE(gif.LoadFromStream(
        GifBuilder().Header().Screen(1, 1, GreyRGB(2)).Loop(count).Image(0, 0, 1, 1, {1}, 2).Trailer().b));
    EXPECT_EQ(gif.AnimationLoops(), count);
    EXPECT_EQ(gif.LoopExtension(), GifLoopExtension::Present);
  }
  cGIF none;
  ASSERT_TRUE(none.LoadFromStream(GifBuilder().Header().Screen(1, 1, GreyRGB(2)).Image(0, 0, 1, 1, {1}, 2).b));
  EXPECT_EQ(none.LoopExtension(), GifLoopExtension::Absent);
  EXPECT_EQ(none.AnimationLoops(), 0);
}

TEST(GifReader, GraphicControlAppliesOnlyToTheNextImage) {
  // Disposal 2, user input, transparent index 1, delay 10 on the first image
  // only: the second image has none of them.
  const auto bytes = GifBuilder()
                         .Header()
                         .Screen(2, 1, GreyRGB(4))
                         .Control((2 << 2) | 2 | 1, 10, 1)
                         .Image(0, 0, 2, 1, {1, 2}, 2)
                         .Image(0, 0, 2, 1, {1, 2}, 2)
                         .Control(0, 3, 0)
                         .Control(1, 7, 2)  // several before one image: the last counts
                         .Image(0, 0, 2, 1, {2, 3}, 2)
                         .Trailer()
                         .b;
  cGIF gif;
  ASSERT_TRUE(gif.LoadFromStream(bytes));
  ASSERT_EQ(gif.FramesCount(), 3);
  EXPECT_EQ(gif.FrameDelay(1), 10);
  EXPECT_EQ(gif.FrameDisposalMethod(1), 2);
  EXPECT_TRUE(gif.FrameUserInput(1));
  EXPECT_TRUE(gif.FrameUseTransparentColor(1));
  EXPECT_EQ(gif.FrameTransparentColorIndex(1), 1);
  EXPECT_EQ(gif.FrameDelay(2), 0);
  EXPECT_EQ(gif.FrameDisposalMethod(2), 0);
  EXPECT_FALSE(gif.FrameUserInput(2));
  EXPECT_FALSE(gif.FrameUseTransparentColor(2));
  EXPECT_EQ(gif.FrameDelay(3), 7);
  EXPECT_EQ(gif.FrameTransparentColorIndex(3), 2);
  // The mask marks the transparent pixel; DIBXOR shows that entry black.
  EXPECT_EQ(gif.FrameDIBAND(1).Row(0)[0], 0x80);
  EXPECT_EQ(gif.FrameDIBAND(2).Row(0)[0], 0x00);
  EXPECT_EQ(gif.FrameDIBXOR(1).ColorTable()[4 * 1 + 2], 0);
  EXPECT_NE(gif.lpFramePalette(1)[4 * 1 + 2], 0);
}

// An image 0 wide or 0 high draws nothing but is shown for its delay: it
// becomes one transparent pixel that stays on screen, so the time is not
// lost and clearing or restoring it changes nothing.
TEST(GifReader, ImageWithoutPixelsKeepsItsTimeAsATransparentPixel) {
  // The disposal methods tried are 0, 2 and 3, and the test expects any non-zero one to become 1
  // for the empty image. The data after each hand-written descriptor is LZW code size 2 followed
  // at once by the 0 sub-block terminator.
  for (const int disposal : {0, 2, 3}) {
    SCOPED_TRACE(disposal);
    const auto bytes = GifBuilder()
                           .Header()
                           .Screen(4, 4, GreyRGB(4))
                           .Control(0, 10, 0)
                           .Image(0, 0, 4, 4, std::vector<std::uint8_t>(16, 2), 2)
                           .Control(disposal << 2, 300, 0)
                           .Descriptor(1, 2, 0, 3)
                           .Raw({2, 0})
                           .Control(1, 20, 3)  // transparent index 3
                           .Descriptor(0, 0, 4, 0)
                           .Raw({2, 0})
                           .Trailer()
                           .b;
    cGIF gif;
    ASSERT_TRUE(gif.LoadFromStream(bytes));
    ASSERT_EQ(gif.FramesCount(), 3);
    EXPECT_EQ(gif.FrameDelay(2), 300);
    EXPECT_EQ(gif.FrameDisposalMethod(2), disposal == 0 ? 0 : 1);
    EXPECT_EQ(gif.FrameLeft(2), 1);
    EXPECT_EQ(gif.FrameTop(2), 2);
    for (const int n : {2, 3}) {
      EXPECT_EQ(gif.FrameDIBXOR(n).Width(), 1);
      EXPECT_EQ(gif.FrameDIBXOR(n).Height(), 1);
      EXPECT_TRUE(gif.FrameUseTransparentColor(n));
      // The single pixel must hold the frame's transparent index whatever that index is: 0 for
      // frame 2 and 3 for frame 3.
      EXPECT_EQ(gif.FrameDIBXOR(n).Row(0)[0], gif.FrameTransparentColorIndex(n));
      EXPECT_EQ(gif.FrameDIBAND(n).Row(0)[0], 0x80);  // the one pixel is transparent
    }
    EXPECT_EQ(gif.FrameTransparentColorIndex(3), 3);
    EXPECT_EQ(gif.FrameDelay(3), 20);
  }
}

TEST(GifReader, PositionsAndScreenSizesAreUnsigned) {
  // Every value is above 32767, so reading any of them as signed 16-bit would make it negative.
  const auto bytes = GifBuilder()
                         .Header()
                         .Screen(65535, 40000, GreyRGB(2))
                         .Image(40000, 65534, 1, 1, {1}, 2)
                         .Trailer()
                         .b;
  cGIF gif;
  ASSERT_TRUE(gif.LoadFromStream(bytes));
  EXPECT_EQ(gif.ScreenWidth(), 65535);
  EXPECT_EQ(gif.ScreenHeight(), 40000);
  EXPECT_EQ(gif.FrameLeft(1), 40000);
  EXPECT_EQ(gif.FrameTop(1), 65534);
}

TEST(GifReader, InterlacedFramesOfEveryHeightUseTheFourPasses) {
  // Each row is filled with its own y value, so a row placed in the wrong interlace pass shows up
  // as a mismatch. Heights 1 to 17 include cases where some of the four passes have no rows at
  // all. Code size 5 covers the 32 greys.
  for (int h : {1, 2, 3, 4, 5, 9, 17}) {
    std::vector<std::uint8_t> px;
    for (int y = 0; y < h; ++y) px.insert(px.end(), 4, static_cast<std::uint8_t>(y));
    const auto bytes =
        GifBuilder().Header().Screen(4, h, GreyRGB(32)).Image(0, 0, 4, h, px, 5, true).Trailer().b;
    cGIF gif;
    ASSERT_TRUE(gif.LoadFromStream(bytes));
    EXPECT_TRUE(gif.FrameInterlaced(1));
    EXPECT_EQ(Pixels(gif.FrameDIBXOR(1)), px) << "height " << h;
  }
}

TEST(GifReader, CodeStreamWithoutLeadingClearDecodes) {
  const auto px = Ramp(30, 4);
  // The option list in the last argument changes how the builder encodes this image's code stream.
  // The pixels must still decode to exactly px.
  const auto bytes = GifBuilder()
                         .Header()
                         .Screen(10, 3, GreyRGB(4))
                         .Image(0, 0, 10, 3, px, 2, false, {}, {false, true, true})
                         .Trailer()
                         .b;
  cGIF gif;
  ASSERT_TRUE(gif.LoadFromStream(bytes));
  EXPECT_EQ(Pixels(gif.FrameDIBXOR(1)), px);
}

TEST(GifReader, StrayBytesBetweenBlocksAreSkipped) {
  // The bytes 0x00, 0x00 and 0x42 between blocks are not valid block introducers and must be
  // skipped. Label 0x01 is the standard plain-text extension, and 0x2A is an unknown extension
  // label; both must be passed over through their sub-blocks. Neither case may stop the second
  // image from loading.
  const auto bytes = GifBuilder()
                         .Header()
                         .Screen(1, 1, GreyRGB(2))
                         .Raw({0x00, 0x00, 0x42})
                         .Image(0, 0, 1, 1, {1}, 2)
                         .Raw({0x00})
                         .Raw({0x21, 0x01, 3, 'a', 'b', 'c', 0})  // plain text: skipped
                         .Raw({0x21, 0x2A, 0})                    // unknown label
                         .Image(0, 0, 1, 1, {0}, 2)
                         .Trailer()
                         .b;
  cGIF gif;
  ASSERT_TRUE(gif.LoadFromStream(bytes));
  EXPECT_EQ(gif.FramesCount(), 2);
}

TEST(GifReader, TruncatedFileGivesTheFramesReadSoFar) {
  const auto first = Ramp(16 * 16, 16);
  std::vector<std::uint8_t> second(16 * 16);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(1 + (i * 13 + i / 7) % 15);
  GifBuilder b;
  b.Header().Screen(16, 16, GreyRGB(16)).Image(0, 0, 16, 16, first, 4);
  const std::size_t endOfFirst = b.b.size();
  b.Image(0, 0, 16, 16, second, 4).Trailer();
  // Cut in the middle of the second frame's data: frame 1 whole, frame 2
  // has its top rows and zero below.
  const std::size_t cut = endOfFirst + 10 + 1 + (b.b.size() - endOfFirst - 12) / 2;
  cGIF gif;
  ASSERT_TRUE(gif.LoadFromStream(std::span(b.b.data(), cut)));
  ASSERT_EQ(gif.FramesCount(), 2);
  EXPECT_EQ(Pixels(gif.FrameDIBXOR(1)), first);
  const auto got = Pixels(gif.FrameDIBXOR(2));
  EXPECT_EQ(got[0], second[0]);
  // The pixels that were never decoded stay 0, so the last pixel reads 0.
  EXPECT_EQ(got.back(), 0);
  // Every prefix of the file loads without a crash and never invents frames.
  for (std::size_t n = 0; n <= b.b.size(); ++n) {
    cGIF part;
    part.LoadFromStream(std::span(b.b.data(), n));
    EXPECT_LE(part.FramesCount(), 2);
    // Once the prefix holds the second image's descriptor and code size, both frames must appear.
    if (n > endOfFirst + 12) {
      EXPECT_EQ(part.FramesCount(), 2) << n;
    }
  }
}

TEST(GifReader, BadInputNeverCrashesHangsOrAllocatesWithoutLimit) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int frames;
  };
  const auto pal = GreyRGB(4);
  std::vector<Case> cases;
  // The 65535 x 65535 frame carries no data. The test expects it to produce no frame and to finish
  // inside the time check below, rather than allocating a surface it cannot fill.
  cases.push_back({"65535 x 65535 frame, no data",
                   GifBuilder().Header().Screen(65535, 65535, pal).Descriptor(0, 0, 65535, 65535).Raw({2, 0}).Trailer().b,
                   0});
  // The huge frame has only a short two-byte sub-block of data. The test expects it to be dropped
  // while the 1 x 1 image after it still loads, so the reader must get past the bad frame's data
  // and keep going.
  cases.push_back({"huge frame then a good one",
                   GifBuilder()
                       .Header()
                       .Screen(4, 4, pal)
                       .Descriptor(0, 0, 65535, 65535)
                       .Raw({2, 2, 0x4C, 0x01, 0})
                       .Image(0, 0, 1, 1, {3}, 2)
                       .Trailer()
                       .b,
                   1});
  // An image placed and sized beyond the screen is still kept as a frame.
  cases.push_back({"frame outside and larger than the screen",
                   GifBuilder().Header().Screen(2, 2, pal).Image(60000, 60000, 5, 5, Ramp(25, 4), 2).Trailer().b, 1});
  // Each of these LZW code sizes falls outside the range the reader decodes, so the data below it
  // is sub-blocks full of 0xFF. The image is still expected to count as one frame.
  for (int cs : {0, 1, 9, 11, 12, 255}) {
    cases.push_back({"code size out of range",
                     GifBuilder()
                         .Header()
                         .Screen(2, 2, pal)
                         .Descriptor(0, 0, 2, 2)
                         .Raw({static_cast<std::uint8_t>(cs)})
                         .SubBlocks(std::vector<std::uint8_t>(40, 0xFF))
                         .Trailer()
                         .b,
                     1});
  }
  // Each of these three files ends inside an extension's sub-block data. Reading must stop at the
  // end of the bytes and not read past it.
  cases.push_back({"extension past the end", GifBuilder().Header().Screen(2, 2, pal).Raw({0x21, 0xFE, 200, 'a'}).b, 0});
  cases.push_back({"application extension past the end",
                   GifBuilder().Header().Screen(2, 2, pal).Raw({0x21, 0xFF, 11, 'N', 'E', 'T'}).b, 0});
  cases.push_back({"graphic control past the end", GifBuilder().Header().Screen(2, 2, pal).Raw({0x21, 0xF9, 4, 1}).b, 0});
  // Graphic control, application and unknown extensions each have a 0-length first sub-block here,
  // and none of them may swallow the image that follows.
  cases.push_back({"zero-length sub-block chains",
                   GifBuilder()
                       .Header()
                       .Screen(2, 2, pal)
                       .Raw({0x21, 0xF9, 0, 0x21, 0xFF, 0, 0x21, 0x99, 0, 0, 0, 0})
                       .Descriptor(0, 0, 2, 2)
                       .Raw({2, 0})
                       .Trailer()
                       .b,
                   1});
  cases.push_back({"descriptor cut short", GifBuilder().Header().Screen(2, 2, pal).Raw({0x2C, 0, 0, 0}).b, 0});
  // An image without pixels is kept as one transparent pixel (its delay
  // counts), even with its data missing.
  cases.push_back({"zero-size frame", GifBuilder().Header().Screen(2, 2, pal).Descriptor(0, 0, 0, 5).Raw({2, 0}).b, 1});
  // The logical screen descriptor is written by hand and followed by only three bytes of the
  // global table it announces.
  cases.push_back({"global table cut short", GifBuilder().Header().Raw({2, 0, 2, 0, 0x87, 0, 0, 1, 2, 3}).b, 0});
  // Each n truncates a header plus screen descriptor to n bytes, up to the whole of it. Every such
  // file has no image, so each must load with zero frames.
  for (std::size_t n = 0; n < 14; ++n) {
    auto tiny = GifBuilder().Header().Screen(1, 1).b;
    tiny.resize(std::min(n, tiny.size()));
    cases.push_back({"tiny file", tiny, 0});
  }
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    cGIF gif;
    const bool ok = gif.LoadFromStream(c.bytes);
    // A load succeeds exactly when it keeps at least one frame.
    EXPECT_EQ(ok, c.frames > 0) << c.name;
    EXPECT_EQ(gif.FramesCount(), c.frames) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
  }
}

TEST(GifReader, FramesOverTheLimitsAreRefusedBeforeAllocating) {
  const auto bytes = GifBuilder()
                         .Header()
                         .Screen(100, 100, GreyRGB(2))
                         .Comment("kept for the next frame")
                         .Image(0, 0, 100, 100, std::vector<std::uint8_t>(10000, 1), 2)
                         .Image(0, 0, 10, 10, std::vector<std::uint8_t>(100, 1), 2)
                         .Image(0, 0, 10, 10, std::vector<std::uint8_t>(100, 1), 2)
                         .Trailer()
                         .b;
  cGIF gif;
  // The first image has 100 * 100 = 10000 pixels, over the limit of 5000, so it is skipped. The
  // comment in front of it moves to the next kept frame.
  gif.SetLoadLimits(5000, 1 << 30);  // the 100 x 100 frame is too big
  ASSERT_TRUE(gif.LoadFromStream(bytes));
  EXPECT_EQ(gif.FramesCount(), 2);
  EXPECT_EQ(gif.FrameDIBXOR(1).Width(), 10);
  EXPECT_EQ(gif.FrameComment(1, 1), "kept for the next frame");
  cGIF budget;
  // A 10 x 10 frame needs 10 rows of 12 bytes for the 8-bit surface (120) and 10 rows of 4 bytes
  // for the mask (40). That is 160 bytes, so a budget of 200 holds only one such frame.
  budget.SetLoadLimits(1 << 20, 200);  // room for one 10 x 10 frame (120 + 40 bytes)
  ASSERT_TRUE(budget.LoadFromStream(bytes));
  EXPECT_EQ(budget.FramesCount(), 1);
}

// The measure taken before a load (what the memory budget reserves) keeps
// the frames the load keeps, gives its refusal, and counts the surfaces
// the loaded document really has.
TEST(GifReader, MeasureLoadAgreesWithTheLoad) {
  const auto pal = GreyRGB(4);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // The defaults are limits high enough that no frame in these cases is refused unless a case
    // sets its own.
    std::int64_t maxFramePixels = 1 << 20;
    std::int64_t maxSurfaceBytes = 1 << 30;
  };
  std::vector<Case> cases;
  cases.push_back({"animation with comments",
                   GifBuilder()
                       .Header()
                       .Screen(40, 30, GreyRGB(8))
                       .Comment(std::string(700, 'c'))
                       .Image(0, 0, 40, 30, Ramp(1200, 8), 3)
                       .Image(5, 5, 33, 7, Ramp(231, 8), 3, true)
                       .Comment("after")
                       .Trailer()
                       .b});
  cases.push_back({"a frame over the pixel limit is left out",
                   GifBuilder()
                       .Header()
                       .Screen(100, 100, pal)
                       .Image(0, 0, 100, 100, Ramp(10000, 4), 2)
                       .Image(0, 0, 10, 10, Ramp(100, 4), 2)
                       .Trailer()
                       .b,
                   5000});
  cases.push_back({"frames over the document's own limit are left out",
                   GifBuilder()
                       .Header()
                       .Screen(10, 10, pal)
                       .Image(0, 0, 10, 10, Ramp(100, 4), 2)
                       .Image(0, 0, 10, 10, Ramp(100, 4), 2)
                       .Image(0, 0, 2, 2, Ramp(4, 4), 2)
                       .Trailer()
                       .b,
                   1 << 20, 200});
  // The first image has width 0, so the reader must turn it into a one-pixel frame. The last image
  // is cut off inside its data, and the file has no trailer.
  cases.push_back({"zero-size and cut-short images",
                   GifBuilder()
                       .Header()
                       .Screen(8, 8, pal)
                       .Descriptor(0, 0, 0, 5)
                       .Raw({2, 0})
                       .Image(0, 0, 8, 8, Ramp(64, 4), 2)
                       .Descriptor(0, 0, 300, 200)
                       .Raw({2, 2, 0x4C, 0x01})
                       .b});
  // The header version is wrong, so nothing loads; measure and load must agree on that and on the
  // refusal.
  cases.push_back({"not a GIF", {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cGIF gif;
    gif.SetLoadLimits(c.maxFramePixels, c.maxSurfaceBytes);
    const GifLoadMeasure m = gif.MeasureLoad(c.bytes);
    gif.LoadFromStream(c.bytes);
    EXPECT_EQ(m.frames, gif.FramesCount());
    EXPECT_EQ(m.refusal, gif.LoadRefusal());
    std::int64_t surfaces = 0, largest = 0, comments = 0;
    for (std::int32_t n = 1; n <= gif.FramesCount(); ++n) {
      // frameBytes is expected to be the sum over kept frames of both surface sizes plus
      // kFrameRecordBytes for each frame. largestFrameBytes is the biggest pair of surfaces
      // without the record. readingBytes must at least cover all comment text.
      const std::int64_t bytes = gif.FrameDIBXOR(n).Size() + gif.FrameDIBAND(n).Size();
      surfaces += bytes + cGIF::kFrameRecordBytes;
      largest = std::max(largest, bytes);
      for (std::int32_t k = 1; k <= gif.FrameCommentsCount(n); ++k)
        comments += static_cast<std::int64_t>(gif.FrameComment(n, k).size());
    }
    for (std::int32_t k = 1; k <= gif.TrailingCommentsCount(); ++k)
      comments += static_cast<std::int64_t>(gif.TrailingComment(k).size());
    EXPECT_EQ(m.frameBytes, surfaces);
    EXPECT_EQ(m.largestFrameBytes, largest);
    EXPECT_GE(m.readingBytes, comments);
  }
}

// The load reserves all it needs from the file's budget at once; a
// document that cannot fit the limit at all loads nothing.
TEST(GifReader, LoadReservesTheWholeDocumentAtOnce) {
  const auto bytes = GifBuilder()
                         .Header()
                         .Screen(64, 64, GreyRGB(4))
                         .Image(0, 0, 64, 64, Ramp(4096, 4), 2)
                         .Image(0, 0, 64, 64, Ramp(4096, 4), 2)
                         .Trailer()
                         .b;
  const GifLoadMeasure m = cGIF().MeasureLoad(bytes);
  ASSERT_EQ(m.frames, 2);
  {
    FileMemory file;
    cGIF gif;
    ASSERT_TRUE(gif.LoadFromStream(bytes));
    EXPECT_EQ(file.bytes(), m.LoadBytes());
  }
  EXPECT_EQ(ReservedDocumentBytes(), 0);
  // The frames fit one by one, the reader's copies beside them do not.
  ScopedLimits limits(MaxFramePixels(), m.frameBytes + 1);
  FileMemory file;
  cGIF gif;
  EXPECT_FALSE(gif.LoadFromStream(bytes));
  EXPECT_EQ(gif.FramesCount(), 0);
  EXPECT_EQ(gif.LoadRefusal(), DocumentTooLargeText(m.LoadBytes()));
  EXPECT_EQ(file.bytes(), 0);
}

TEST(GifReader, LoadFromFileMissingAndEmptyFiles) {
  tvtest::TempDir dir;
  cGIF gif;
  gif.FrameInsert(1, 3, 3, false);
  // A missing file fails and empties the document.
  EXPECT_FALSE(gif.LoadFromFile((dir / "missing.gif").string()));
  EXPECT_EQ(gif.FramesCount(), 0);
  gif.FrameInsert(1, 3, 3, false);
  tvtest::WriteAll(dir / "empty.gif", {});
  // An empty file fails but leaves the earlier frame in place.
  EXPECT_FALSE(gif.LoadFromFile((dir / "empty.gif").string()));
  EXPECT_EQ(gif.FramesCount(), 1);  // an empty file leaves the document as it was
  // Reading a folder fails and empties the document.
  EXPECT_FALSE(gif.LoadFromFile(dir.str()));  // a folder cannot be read
  EXPECT_EQ(gif.FramesCount(), 0);
  const auto bytes = GifBuilder().Header().Screen(1, 1, GreyRGB(2)).Image(0, 0, 1, 1, {1}, 2).Trailer().b;
  tvtest::WriteAll(dir / "one.gif", bytes);
  EXPECT_TRUE(gif.LoadFromFile((dir / "one.gif").string()));
  EXPECT_EQ(gif.FramesCount(), 1);
}

}  // namespace
}  // namespace tv
