#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/safe_write.h"
#include "gif/gif_document.h"
#include "gif/gif_test_util.h"
#include "support/giflib_reference.h"
#include "support/test_support.h"

namespace tv {
namespace {

using tvtest::GifBuilder;
using tvtest::GreyRGB;
using tvtest::Pixels;

// Byte offset of the first occurrence of needle, or npos.
std::size_t Find(const std::vector<std::uint8_t>& hay, const std::vector<std::uint8_t>& needle, std::size_t from = 0) {
  if (needle.size() > hay.size()) return std::string::npos;
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i)
    if (std::memcmp(hay.data() + i, needle.data(), needle.size()) == 0) return i;
  return std::string::npos;
}

const std::vector<std::uint8_t> kNetscape = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};

bool GifsicleAccepts(const std::string& path) {
  const std::string cmd = "gifsicle --info '" + path + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class GifWriter : public ::testing::Test {
 protected:
  // giflib 5.2 misreads an extension without any sub-block (it takes the
  // next block's first byte as a size), so files holding an empty comment
  // are checked with gifsicle only.
  std::vector<std::uint8_t> SaveBytes(cGIF& gif, bool checkWithGiflib = true) {
    const auto path = dir_ / "out.gif";
    EXPECT_TRUE(gif.Save(path.string()));
    auto bytes = tvtest::ReadAll(path);
    // Everything the writer produces must read cleanly elsewhere too.
    if (checkWithGiflib) {
      const auto ref = tvtest::ReadWithGiflib(bytes);
      EXPECT_TRUE(ref.complete) << "giflib error " << ref.errorCode;
    }
    EXPECT_TRUE(GifsicleAccepts(path.string()));
    return bytes;
  }
  tvtest::TempDir dir_;
};

TEST_F(GifWriter, OneFrameHasNoLoopingExtensionTwoFramesHave) {
  cGIF gif;
  gif.FrameInsert(1, 2, 2, false);
  auto one = SaveBytes(gif);
  EXPECT_EQ(std::string(one.begin(), one.begin() + 6), "GIF89a");
  EXPECT_EQ(Find(one, kNetscape), std::string::npos);
  gif.FrameInsert(2, 2, 2, false);
  gif.SetAnimationLoops(7);
  auto two = SaveBytes(gif);
  const auto at = Find(two, kNetscape);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(two[at + 11], 3);
  EXPECT_EQ(two[at + 12], 1);
  EXPECT_EQ(two[at + 13] | (two[at + 14] << 8), 7);
}

TEST_F(GifWriter, LoopingExtensionFollowsTheSource) {
  auto source = [](bool loop, int count) {
    GifBuilder b;
    b.Header().Screen(1, 1, GreyRGB(2));
    if (loop) b.Loop(count);
    b.Image(0, 0, 1, 1, {1}, 2).Image(0, 0, 1, 1, {0}, 2).Trailer();
    return b.b;
  };
  // No looping extension in the source: the animation plays once, so none
  // is written.
  cGIF gif;
  ASSERT_TRUE(gif.LoadFromStream(source(false, 0)));
  auto out = SaveBytes(gif);
  EXPECT_EQ(Find(out, kNetscape), std::string::npos);
  EXPECT_EQ(tvtest::ReadWithGiflib(out).loopCount, -1);
  for (int count : {0, 1, 5, 65535}) {
    ASSERT_TRUE(gif.LoadFromStream(source(true, count)));
    out = SaveBytes(gif);
    EXPECT_EQ(tvtest::ReadWithGiflib(out).loopCount, count);
  }
}

TEST_F(GifWriter, StillsAreWrittenWithoutLoopingExtensionWhateverTheSource) {
  cGIF gif;
  // A one-frame source with a looping extension.
  ASSERT_TRUE(gif.LoadFromStream(
      GifBuilder().Header().Screen(1, 1, GreyRGB(2)).Loop(3).Image(0, 0, 1, 1, {1}, 2).Trailer().b));
  ASSERT_EQ(gif.LoopExtension(), GifLoopExtension::Present);
  auto out = SaveBytes(gif);
  EXPECT_EQ(Find(out, kNetscape), std::string::npos);
  EXPECT_EQ(tvtest::ReadWithGiflib(out).loopCount, -1);
  // A looping animation whose second frame went (as an unchanged frame
  // does in the optimiser): the still result loses the block too.
  ASSERT_TRUE(gif.LoadFromStream(GifBuilder()
                                     .Header()
                                     .Screen(1, 1, GreyRGB(2))
                                     .Loop(0)
                                     .Image(0, 0, 1, 1, {1}, 2)
                                     .Image(0, 0, 1, 1, {1}, 2)
                                     .Trailer()
                                     .b));
  gif.FrameRemove(2);
  out = SaveBytes(gif);
  EXPECT_EQ(Find(out, kNetscape), std::string::npos);
}

TEST_F(GifWriter, GlobalPaletteOfThreeEntriesIsWrittenAsFour) {
  cGIF gif;
  gif.SetGlobalPaletteExists(true);
  gif.SetGlobalPaletteEntries(3);
  for (int i = 0; i < 3; ++i) gif.lpGlobalPalette()[4 * i + 2] = static_cast<std::uint8_t>(100 + i);  // red
  gif.FrameInsert(1, 2, 1, true);
  gif.FrameDIBXOR(1).Row(0)[1] = 2;
  auto out = SaveBytes(gif);
  EXPECT_EQ(out[10], 0x91);
  // Table: 4 entries R,G,B, the fourth black.
  const std::vector<std::uint8_t> table = {100, 0, 0, 101, 0, 0, 102, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(table.begin(), table.end(), out.begin() + 13));
  const auto image = Find(out, {0x2C, 0, 0, 0, 0, 2, 0, 1, 0});
  ASSERT_NE(image, std::string::npos);
  EXPECT_EQ(out[image + 9], 0x01);  // no local table, size field of the global one
  EXPECT_EQ(out[image + 10], 2);    // code size
}

TEST_F(GifWriter, LocalPaletteOf256EntriesAndInterlacing) {
  cGIF gif;
  gif.FrameInsert(1, 3, 9, false);
  gif.SetLocalPaletteEntries(1, 256);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 3; ++x) gif.FrameDIBXOR(1).Row(y)[x] = static_cast<std::uint8_t>(y * 20 + x);
  gif.SetFrameInterlaced(1, true);
  auto out = SaveBytes(gif);
  const auto image = Find(out, {0x2C, 0, 0, 0, 0, 3, 0, 9, 0});
  ASSERT_NE(image, std::string::npos);
  EXPECT_EQ(out[image + 9], 0x87 + 64);
  EXPECT_EQ(out[image + 10 + 768], 8);  // code size after the local table
  // giflib puts the interlaced rows back where they belong.
  const auto ref = tvtest::ReadWithGiflib(out);
  ASSERT_EQ(ref.frames.size(), 1u);
  EXPECT_EQ(ref.frames[0].indices, Pixels(gif.FrameDIBXOR(1)));
}

TEST_F(GifWriter, InterlacedThreeRowFrameIsStoredInPassOrder) {
  // Other decoders read a 3-row interlaced frame as rows 0, 2, 1.
  cGIF gif;
  gif.FrameInsert(1, 2, 3, false);
  for (int y = 0; y < 3; ++y) std::memset(gif.FrameDIBXOR(1).Row(y), y, 2);
  gif.SetFrameInterlaced(1, true);
  const auto ref = tvtest::ReadWithGiflib(SaveBytes(gif));
  ASSERT_EQ(ref.frames.size(), 1u);
  EXPECT_EQ(ref.frames[0].indices, (std::vector<std::uint8_t>{0, 0, 1, 1, 2, 2}));
}

TEST_F(GifWriter, CommentsAreSplitIntoSubBlocksOf255) {
  cGIF gif;
  gif.FrameInsert(1, 1, 1, false);
  gif.FrameCommentAdd(1);
  gif.SetFrameComment(1, 1, std::string(300, 'c'));
  gif.FrameCommentAdd(1);
  gif.SetFrameComment(1, 2, "x");
  gif.FrameCommentAdd(1);  // empty
  gif.TrailingCommentAdd();
  gif.SetTrailingComment(1, "end");
  auto out = SaveBytes(gif, false);
  const auto at = Find(out, {0x21, 0xFE, 255});
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out[at + 3 + 255], 45);
  EXPECT_EQ(out[at + 3 + 255 + 1 + 45], 0);
  EXPECT_NE(Find(out, {0x21, 0xFE, 1, 'x', 0}), std::string::npos);
  EXPECT_NE(Find(out, {0x21, 0xFE, 0}), std::string::npos);
  cGIF back;
  ASSERT_TRUE(back.LoadFromStream(out));
  ASSERT_EQ(back.FrameCommentsCount(1), 3);
  EXPECT_EQ(back.FrameComment(1, 1), std::string(300, 'c'));
  EXPECT_EQ(back.FrameComment(1, 3), "");
  EXPECT_EQ(back.TrailingComment(1), "end");
  // Without the empty comment giflib reads the same texts.
  gif.FrameCommentRemoveAll(1);
  gif.FrameCommentAdd(1);
  gif.SetFrameComment(1, 1, std::string(300, 'c'));
  const auto ref = tvtest::ReadWithGiflib(SaveBytes(gif));
  ASSERT_EQ(ref.frames.size(), 1u);
  EXPECT_EQ(ref.frames[0].comments, std::vector<std::string>{std::string(300, 'c')});
  EXPECT_EQ(ref.trailingComments, std::vector<std::string>{"end"});
}

TEST_F(GifWriter, GraphicControlIsWrittenForEveryFrame) {
  cGIF gif;
  gif.FrameInsert(1, 1, 1, false);
  gif.SetFrameDisposalMethod(1, 3);
  gif.SetFrameTransparentColorIndex(1, 1);  // not used: no transparency
  gif.SetFrameDelay(1, 40000);
  auto out = SaveBytes(gif);
  EXPECT_NE(Find(out, {0x21, 0xF9, 4, 12, 0x40, 0x9C, 0, 0}), std::string::npos);
  gif.SetFrameUseTransparentColor(1, true);
  gif.SetFrameUserInput(1, true);
  out = SaveBytes(gif);
  EXPECT_NE(Find(out, {0x21, 0xF9, 4, 15, 0x40, 0x9C, 1, 0}), std::string::npos);
}

TEST_F(GifWriter, IndicesAboveThePaletteStillRoundTrip) {
  // A 2-entry palette whose pixels use index 200 (as some files have): the
  // code size must cover the pixels, not only the palette.
  cGIF gif;
  gif.FrameInsert(1, 4, 1, false);
  const std::vector<std::uint8_t> px = {0, 1, 200, 7};
  std::memcpy(gif.FrameDIBXOR(1).Row(0), px.data(), 4);
  auto out = SaveBytes(gif);
  cGIF back;
  ASSERT_TRUE(back.LoadFromStream(out));
  EXPECT_EQ(Pixels(back.FrameDIBXOR(1)), px);
  EXPECT_EQ(back.LocalPaletteEntries(1), 2);
}

// Save writes the file frame by frame; it is the same file SaveToStream
// makes in memory. With a limit, SaveToStream gives up once the file
// reaches it, and says so apart from a failure.
TEST_F(GifWriter, SaveMatchesSaveToStreamAndALimitStopsIt) {
  cGIF gif;
  for (std::int32_t n = 1; n <= 3; ++n) {
    gif.FrameInsert(n, 120, 80, false);
    gif.SetLocalPaletteEntries(n, 256);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 120; ++x) gif.FrameDIBXOR(n).Row(y)[x] = static_cast<std::uint8_t>((x * 31 + y * 17 + n) * 7);
    gif.FrameCommentAdd(n);
    gif.SetFrameComment(n, 1, std::string(600, static_cast<char>('a' + n)));
  }
  gif.TrailingCommentAdd();
  gif.SetTrailingComment(1, "end");
  const auto saved = SaveBytes(gif);
  std::vector<std::uint8_t> stream;
  ASSERT_TRUE(gif.SaveToStream(stream));
  EXPECT_EQ(stream, saved);
  // The buffer Save keeps holds any one frame with its comment.
  EXPECT_GE(gif.SaveBufferBytes(), GifBlockBytesBound(120 * 80) + 600);

  struct Case {
    std::size_t limit;
    bool written;
  } cases[] = {{saved.size() + 1, true}, {saved.size(), false}, {saved.size() / 2, false}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    bool reached = !c.written;
    std::vector<std::uint8_t> limited = {1, 2, 3};
    EXPECT_EQ(gif.SaveToStream(limited, c.limit, reached), c.written);
    EXPECT_EQ(reached, !c.written);
    if (c.written) EXPECT_EQ(limited, saved);
    else EXPECT_TRUE(limited.empty());
  }
  cGIF empty;
  bool reached = true;
  std::vector<std::uint8_t> none;
  EXPECT_FALSE(empty.SaveToStream(none, 1 << 20, reached));
  EXPECT_FALSE(reached) << "a failure is not the limit";
}

TEST_F(GifWriter, FailedSavesLeaveTheExistingFileUntouched) {
  const auto path = (dir_ / "keep.gif").string();
  const std::vector<std::uint8_t> original = {'o', 'r', 'i', 'g'};
  tvtest::WriteAll(path, original);
  cGIF empty;
  EXPECT_FALSE(empty.Save(path));
  EXPECT_EQ(tvtest::ReadAll(path), original);
  // A frame without its own palette in a document without a global one.
  cGIF noPalette;
  noPalette.FrameInsert(1, 2, 2, false);
  noPalette.SetLocalPaletteUsed(1, false);
  EXPECT_FALSE(noPalette.Save(path));
  EXPECT_EQ(tvtest::ReadAll(path), original);
  // A disk that fills up part way.
  cGIF big;
  big.FrameInsert(1, 300, 300, false);
  SetWriteFailureAfterBytesForTesting(100);
  EXPECT_FALSE(big.Save(path));
  SetWriteFailureAfterBytesForTesting(-1);
  EXPECT_EQ(tvtest::ReadAll(path), original);
  EXPECT_FALSE(big.Save((dir_ / "no-such-folder" / "x.gif").string()));
  EXPECT_TRUE(big.Save(path));
  EXPECT_NE(tvtest::ReadAll(path), original);
}

}  // namespace
}  // namespace tv
