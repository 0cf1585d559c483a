/*
 * Unit tests for the in-memory GIF document: construction, frame insertion, cloning, reordering
 * and removal, 1-based index checks, the 16-bit field limits, comment lists and building the frame
 * mask. Each test works only through the public accessors, so every check pins a rule that callers
 * rely on. Out-of-range input must raise a numbered Error and leave the document unchanged, and
 * ErrorOf turns those raises into plain numbers that EXPECT_EQ can compare.
 */
#include "gif/gif_document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "base/error.h"

namespace tv {
namespace {

// Runs f and returns the number carried by a thrown Error, or 0 when f returns normally;
// exceptions of any other type are not caught and fail the test.
int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}
// Error numbers are compared as ints because ErrorOf returns Error::number().
constexpr int kSubscript = static_cast<int>(ErrorNumber::SubscriptOutOfRange);
constexpr int kOverflow = static_cast<int>(ErrorNumber::Overflow);

// Destroy must clear every part of the document, not only the frames: the comments, the screen,
// the loop count, the whole 256-entry global palette and the global-palette flag. It must also put
// the loop extension mode back to ByFrameCount.
TEST(GifDocument, NewAndDestroyedDocumentsAreEmpty) {
  cGIF gif;
  gif.FrameInsert(1, 4, 3, false);
  gif.TrailingCommentAdd();
  gif.SetGlobalPaletteExists(true);
  gif.lpGlobalPalette()[0] = 9;
  gif.SetAnimationLoops(7);
  gif.Destroy();
  EXPECT_EQ(gif.FramesCount(), 0);
  EXPECT_EQ(gif.TrailingCommentsCount(), 0);
  EXPECT_EQ(gif.ScreenWidth(), 0);
  EXPECT_EQ(gif.AnimationLoops(), 0);
  EXPECT_FALSE(gif.GlobalPaletteExists());
  for (int i = 0; i < 256; ++i) EXPECT_EQ(gif.GlobalPaletteColor(i), 0);
  EXPECT_EQ(gif.lpGlobalPalette()[0], 0);
  EXPECT_EQ(gif.LoopExtension(), GifLoopExtension::ByFrameCount);
}

// With no global palette, the first inserted frame gets a local two-entry black and white palette.
// It takes an 8-bit XOR surface and a 1-bit AND mask, and its size becomes the screen size.
TEST(GifDocument, FirstInsertWithoutGlobalPaletteIsBlackAndWhiteAndSetsScreen) {
  cGIF gif;
  gif.FrameInsert(1, 20, 10, true);
  ASSERT_EQ(gif.FramesCount(), 1);
  EXPECT_TRUE(gif.LocalPaletteUsed(1));
  EXPECT_EQ(gif.LocalPaletteEntries(1), 2);
  EXPECT_EQ(gif.lpFramePaletteColor(1, 0), 0x000000);
  EXPECT_EQ(gif.lpFramePaletteColor(1, 1), 0xFFFFFF);
  EXPECT_EQ(gif.ScreenWidth(), 20);
  EXPECT_EQ(gif.ScreenHeight(), 10);
  EXPECT_EQ(gif.FrameDIBXOR(1).BPP(), 8);
  EXPECT_EQ(gif.FrameDIBAND(1).BPP(), 1);
  EXPECT_EQ(gif.FrameDIBXOR(1).Width(), 20);
  EXPECT_EQ(gif.FrameDelay(1), 0);
  EXPECT_FALSE(gif.FrameUseTransparentColor(1));
}

// Palette bytes are stored four per entry as B, G, R and a spare byte, so entry 4 begins at offset
// 4 * 3 = 12. Colour reads pack them as R + G*256 + B*65536, here 0x302010.
TEST(GifDocument, InsertUsesGlobalPaletteWhenThereIsOne) {
  cGIF gif;
  gif.SetGlobalPaletteExists(true);
  gif.SetGlobalPaletteEntries(4);
  std::uint8_t* pal = gif.lpGlobalPalette();
  pal[4 * 3 + 0] = 0x30;  // blue
  pal[4 * 3 + 1] = 0x20;  // green
  pal[4 * 3 + 2] = 0x10;  // red
  gif.FrameInsert(1, 2, 2, true);
  EXPECT_FALSE(gif.LocalPaletteUsed(1));
  EXPECT_EQ(gif.LocalPaletteEntries(1), 4);
  EXPECT_EQ(gif.lpFramePaletteColor(1, 3), 0x10 + 0x20 * 256 + 0x30 * 65536);
  EXPECT_EQ(gif.GlobalPaletteColor(3), 0x10 + 0x20 * 256 + 0x30 * 65536);
}

// Frames are numbered from 1. Inserting at 2 shifts the old frames 2 and 3 to 3 and 4, which the
// delays 20 and 30 confirm.
TEST(GifDocument, InsertInTheMiddleMovesLaterFramesBack) {
  cGIF gif;
  for (int i = 1; i <= 3; ++i) {
    gif.FrameInsert(i, 1, 1, false);
    gif.SetFrameDelay(i, i * 10);
  }
  gif.FrameInsert(2, 5, 6, false);
  ASSERT_EQ(gif.FramesCount(), 4);
  EXPECT_EQ(gif.FrameDelay(1), 10);
  EXPECT_EQ(gif.FrameDIBXOR(2).Width(), 5);
  EXPECT_EQ(gif.FrameDelay(3), 20);
  EXPECT_EQ(gif.FrameDelay(4), 30);
  // Only the first frame sets the screen size.
  EXPECT_EQ(gif.ScreenWidth(), 1);
  // An insert index past the end appends, so 99 becomes frame 5.
  gif.FrameInsert(99, 2, 2, false);
  EXPECT_EQ(gif.FramesCount(), 5);
  EXPECT_EQ(gif.FrameDIBXOR(5).Width(), 2);
}

// A left of 40000 would not fit a signed 16-bit value, so the clone must carry the unsigned range
// too.
TEST(GifDocument, CloneMakesEqualFieldsAndDistinctSurfaces) {
  cGIF gif;
  gif.FrameInsert(1, 3, 2, false);
  gif.SetFrameLeft(1, 40000);
  gif.SetFrameTop(1, 5);
  gif.SetFrameDelay(1, 12);
  gif.SetFrameDisposalMethod(1, 2);
  gif.SetFrameUseTransparentColor(1, true);
  gif.SetFrameTransparentColorIndex(1, 1);
  gif.SetFrameInterlaced(1, true);
  gif.SetFrameUserInput(1, true);
  gif.FrameCommentAdd(1);
  gif.SetFrameComment(1, 1, "hello");
  gif.FrameDIBXOR(1).Row(1)[2] = 1;
  // The clone lands directly after its source, so the frames being compared are 1 and 2.
  gif.FrameClone(1);
  ASSERT_EQ(gif.FramesCount(), 2);
  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ(gif.FrameLeft(n), 40000);
    EXPECT_EQ(gif.FrameTop(n), 5);
    EXPECT_EQ(gif.FrameDelay(n), 12);
    EXPECT_EQ(gif.FrameDisposalMethod(n), 2);
    EXPECT_TRUE(gif.FrameUseTransparentColor(n));
    EXPECT_EQ(gif.FrameTransparentColorIndex(n), 1);
    EXPECT_TRUE(gif.FrameInterlaced(n));
    EXPECT_TRUE(gif.FrameUserInput(n));
    EXPECT_EQ(gif.FrameComment(n, 1), "hello");
    EXPECT_EQ(gif.FrameDIBXOR(n).Row(1)[2], 1);
    // 1024 bytes is the full palette: 256 entries of 4 bytes each.
    EXPECT_EQ(std::memcmp(gif.lpFramePalette(n), gif.lpFramePalette(1), 1024), 0);
  }
  // The clone must own separate pixel buffers; writing to frame 1 afterwards must not show up in
  // frame 2.
  EXPECT_NE(gif.FrameDIBXOR(1).lpBits(), gif.FrameDIBXOR(2).lpBits());
  EXPECT_NE(gif.FrameDIBAND(1).lpBits(), gif.FrameDIBAND(2).lpBits());
  gif.FrameDIBXOR(1).Row(0)[0] = 1;
  EXPECT_EQ(gif.FrameDIBXOR(2).Row(0)[0], 0);
}

TEST(GifDocument, RemoveAndMoveKeepWholeRecords) {
  cGIF gif;
  for (int i = 1; i <= 3; ++i) {
    gif.FrameInsert(i, i, 1, false);
  }
  const std::uint8_t* bits2 = gif.FrameDIBXOR(2).lpBits();
  // Moving frame 2 up swaps it with frame 1. The test expects the same bits pointer at the new
  // index, so the frame record moves and its pixels are not copied.
  gif.FrameMoveUp(2);
  EXPECT_EQ(gif.FrameDIBXOR(1).Width(), 2);
  EXPECT_EQ(gif.FrameDIBXOR(1).lpBits(), bits2);
  gif.FrameMoveDown(1);
  EXPECT_EQ(gif.FrameDIBXOR(2).Width(), 2);
  gif.FrameRemove(2);
  ASSERT_EQ(gif.FramesCount(), 2);
  EXPECT_EQ(gif.FrameDIBXOR(1).Width(), 1);
  EXPECT_EQ(gif.FrameDIBXOR(2).Width(), 3);
  gif.FrameRemove(1);
  gif.FrameRemove(1);
  EXPECT_EQ(gif.FramesCount(), 0);
}

TEST(GifDocument, IndicesOutsideTheirListsRaiseAndChangeNothing) {
  cGIF gif;
  gif.FrameInsert(1, 2, 2, false);
  gif.FrameInsert(2, 2, 2, false);
  // Every call in this list uses an index just outside its valid range. Frames run 1..2, palette
  // entries 0..255, and there are no trailing comments yet. Moving the first frame up or the last
  // frame down is also out of range.
  const std::vector<std::function<void()>> cases = {
      [&] { gif.FrameDelay(0); },
      [&] { gif.FrameDelay(3); },
      [&] { gif.SetFrameLeft(3, 1); },
      [&] { gif.FrameRemove(0); },
      [&] { gif.FrameMoveUp(1); },
      [&] { gif.FrameMoveDown(2); },
      [&] { gif.FrameClone(5); },
      [&] { gif.lpFramePaletteColor(1, 256); },
      [&] { gif.GlobalPaletteColor(-1); },
      [&] { gif.TrailingComment(1); },
      [&] { gif.FrameDIBXOR(-1); },
  };
  // After all these failures the frame count must still be 2, proving no case changed the document
  // before raising.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ErrorOf(cases[i]), kSubscript) << "case " << i;
  EXPECT_EQ(gif.FramesCount(), 2);
  // A frame without comments reads an empty comment and ignores writes; with
  // comments, an index outside them raises.
  EXPECT_EQ(gif.FrameComment(1, 5), "");
  gif.SetFrameComment(1, 5, "x");
  EXPECT_EQ(gif.FrameCommentsCount(1), 0);
  gif.FrameCommentAdd(1);
  EXPECT_EQ(ErrorOf([&] { gif.FrameComment(1, 2); }), kSubscript);
}

// The frame's width and height are both 2, and only the out-of-range values below must raise
// Overflow.
TEST(GifDocument, SixteenBitLimitsAreOverflowErrors) {
  cGIF gif;
  gif.FrameInsert(1, 2, 2, false);
  // Positions, screen size, delay and loop count are unsigned 16-bit as the
  // file stores them: 32768 and up stay positive.
  gif.SetFrameLeft(1, 65535);
  EXPECT_EQ(gif.FrameLeft(1), 65535);
  gif.SetScreenWidth(40000);
  EXPECT_EQ(gif.ScreenWidth(), 40000);
  gif.SetAnimationLoops(65535);
  EXPECT_EQ(gif.AnimationLoops(), 65535);
  // Disposal must fit 0..255. The aspect byte follows the standard GIF rule ratio = (byte + 15) /
  // 64, so the largest ratio is (255 + 15) / 64 = 4.21875 and 5.0 cannot be stored.
  const std::vector<std::function<void()>> cases = {
      [&] { gif.SetFrameLeft(1, 65536); },          [&] { gif.SetFrameTop(1, -1); },
      [&] { gif.SetScreenHeight(70000); },          [&] { gif.SetFrameDelay(1, 65536); },
      [&] { gif.SetAnimationLoops(-1); },           [&] { gif.SetFrameDisposalMethod(1, 256); },
      [&] { gif.SetLocalPaletteEntries(1, 40000); }, [&] { gif.SetGlobalPaletteEntries(-40000); },
      [&] { gif.SetScreenPixelAspectRatio(5.0f); },
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ErrorOf(cases[i]), kOverflow) << "case " << i;
  // The failed sets leave the earlier values, 65535 and disposal 0, untouched.
  EXPECT_EQ(gif.FrameLeft(1), 65535);
  EXPECT_EQ(gif.FrameDisposalMethod(1), 0);
  // The first frame of a document sets the screen, so it must fit 16 bits.
  cGIF wide;
  EXPECT_EQ(ErrorOf([&] { wide.FrameInsert(1, 70000, 1, false); }), kOverflow);
  EXPECT_EQ(wide.FramesCount(), 0);
}

// Under the (byte + 15) / 64 rule, a ratio of 1.0 gives byte 49 because (49 + 15) / 64 = 1. The
// transparent index keeps only its low 8 bits, so 300 reads back as 300 - 256 = 44.
TEST(GifDocument, AspectRatioAndTransparentIndexConversions) {
  cGIF gif;
  gif.SetScreenPixelAspectRatio(1.0f);
  EXPECT_EQ(gif.ScreenAspectByte(), 49);
  EXPECT_FLOAT_EQ(gif.ScreenPixelAspectRatio(), 1.0f);
  gif.FrameInsert(1, 1, 1, false);
  gif.SetFrameTransparentColorIndex(1, 300);
  EXPECT_EQ(gif.FrameTransparentColorIndex(1), 44);
}

TEST(GifDocument, CommentsAreNumberedFromOne) {
  cGIF gif;
  gif.FrameInsert(1, 1, 1, false);
  gif.FrameCommentAdd(1);
  // One add makes the count 1, so that count is also the index of the newest comment.
  gif.SetFrameComment(1, gif.FrameCommentsCount(1), "a");
  gif.FrameCommentAdd(1);
  gif.SetFrameComment(1, 2, "b");
  EXPECT_EQ(gif.FrameComment(1, 1), "a");
  EXPECT_EQ(gif.FrameComment(1, 2), "b");
  gif.FrameCommentRemoveAll(1);
  EXPECT_EQ(gif.FrameCommentsCount(1), 0);
  gif.TrailingCommentAdd();
  gif.SetTrailingComment(1, "t");
  EXPECT_EQ(gif.TrailingComment(1), "t");
  gif.TrailingCommentRemoveAll();
  EXPECT_EQ(gif.TrailingCommentsCount(), 0);
}

// The 10-pixel row 0 alternates 0 and 1, and row 1 holds index 1 only at x = 9. With transparency
// on and index 1 chosen, the mask bits are read from the most significant bit first within each
// byte.
TEST(GifDocument, FrameMaskMarksExactlyTheTransparentIndex) {
  cGIF gif;
  gif.FrameInsert(1, 10, 2, false);
  cDIB& px = gif.FrameDIBXOR(1);
  for (int x = 0; x < 10; ++x) px.Row(0)[x] = static_cast<std::uint8_t>(x % 2);
  px.Row(1)[9] = 1;
  gif.SetFrameUseTransparentColor(1, true);
  gif.FrameMask(1, 1);
  const cDIB& mask = gif.FrameDIBAND(1);
  // Bits for x = 1, 3, 5 and 7 give 01010101 binary; x = 9 is the second bit of the next byte,
  // 0x40.
  EXPECT_EQ(mask.Row(0)[0], 0x55);  // x = 1, 3, 5, 7
  EXPECT_EQ(mask.Row(0)[1], 0x40);  // x = 9
  EXPECT_EQ(mask.Row(1)[0], 0x00);
  EXPECT_EQ(mask.Row(1)[1], 0x40);
  // DIBXOR shows the transparent entry black.
  EXPECT_EQ(px.ColorTable()[4 + 2], 0);
  EXPECT_EQ(gif.lpFramePaletteColor(1, 1), 0xFFFFFF);
  // Turning transparency off and remasking clears the mask and puts the true colour back in the
  // XOR table.
  gif.SetFrameUseTransparentColor(1, false);
  gif.FrameMask(1, 1);
  EXPECT_EQ(mask.Row(0)[0], 0);
  EXPECT_EQ(px.ColorTable()[4 + 2], 255);
}

}  // namespace
}  // namespace tv
