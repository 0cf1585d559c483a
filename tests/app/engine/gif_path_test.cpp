#include "app/engine/gif_path.h"

#include <gtest/gtest.h>

#include "gif/gif_document.h"
#include "gif/gif_test_util.h"
#include "support/gif_render_reference.h"
#include "support/giflib_reference.h"
#include "support/test_support.h"

namespace tv {
namespace {

using tvtest::GifBuilder;
using tvtest::GreyRGB;

// An interlaced two-frame animation with comments on a frame and after it.
std::vector<std::uint8_t> Source() {
  std::vector<std::uint8_t> px(8 * 5);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i % 4);
  return GifBuilder()
      .Header()
      .Screen(8, 5, GreyRGB(4))
      .Loop(0)
      .Comment("made by hand")
      .Control(4, 10, 0)
      .Image(0, 0, 8, 5, px, 2, true)
      .Control(4, 20, 0)
      .Image(1, 1, 2, 2, {3, 3, 3, 3}, 2)
      .Comment("the end")
      .Trailer()
      .b;
}

TEST(GifPathTest, WritesWithoutInterlacingOrCommentsAndKeepsThePictures) {
  tvtest::TempDir dir;
  const auto in = dir / "in.gif";
  const auto out = dir / "out.gif";
  tvtest::WriteAll(in, Source());
  GifPath path;
  ASSERT_TRUE(path.LoadFromFile(in.string()));
  ASSERT_TRUE(path.SaveOptimized(out.string()));
  const auto after = tvtest::ReadWithGiflib(out);
  ASSERT_TRUE(after.complete);
  ASSERT_FALSE(after.frames.empty());
  for (std::size_t i = 0; i < after.frames.size(); ++i) {
    EXPECT_FALSE(after.frames[i].interlaced);
    EXPECT_TRUE(after.frames[i].comments.empty());
  }
  // The optimiser may renumber palettes and cut frames: what is shown, and
  // for how long, stays the same.
  EXPECT_EQ(tvtest::CompareTimelines(tvtest::BuildTimelineFromFile(in), tvtest::BuildTimelineFromFile(out)), "");
  EXPECT_TRUE(after.trailingComments.empty());
  EXPECT_EQ(after.loopCount, 0);
}

TEST(GifPathTest, RefusedFilesGiveFalseAndWriteNothing) {
  tvtest::TempDir dir;
  GifPath path;
  EXPECT_FALSE(path.LoadFromFile((dir / "missing.gif").string()));
  tvtest::WriteAll(dir / "bad.gif", {'G', 'I', 'F', '8', '8', 'a'});
  EXPECT_FALSE(path.LoadFromFile((dir / "bad.gif").string()));
  // An earlier file's document does not leak into the next save.
  tvtest::WriteAll(dir / "in.gif", Source());
  ASSERT_TRUE(path.LoadFromFile((dir / "in.gif").string()));
  EXPECT_FALSE(path.LoadFromFile((dir / "bad.gif").string()));
  EXPECT_FALSE(path.SaveOptimized((dir / "out.gif").string()));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.gif"));
}

}  // namespace
}  // namespace tv
