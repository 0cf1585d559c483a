// The PNG fixtures the tests build with libpng: every colour type and depth
// is written as asked and reads back, through libpng's own reader, to the
// samples that were put in.
#include "support/png_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "png_test_support.h"

namespace fs = std::filesystem;
using tvtest::PngColor;
using tvtest::PngFixture;

namespace {

pngtest::DecodedPng WriteAndDecode(const tvtest::TempDir& dir, const PngFixture& png) {
  tvtest::WritePng(dir / "f.png", png);
  return pngtest::DecodePng(dir / "f.png");
}

// The 16-bit sample of channel c (0..3) at (x, y) of a decoded picture.
int Sample(const pngtest::DecodedPng& d, int x, int y, int c) {
  const std::size_t at = (static_cast<std::size_t>(y) * d.width + x) * 8 + c * 2;
  return d.rgba16[at] << 8 | d.rgba16[at + 1];
}

bool Contains(const std::vector<std::uint8_t>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

TEST(PngFixtures, EveryColourTypeAndDepthReadsBackAsWritten) {
  struct Case {
    PngColor color;
    std::vector<int> depths;
  };
  const Case cases[] = {{PngColor::Gray, {1, 2, 4, 8, 16}},
                        {PngColor::Rgb, {8, 16}},
                        {PngColor::Palette, {1, 2, 4, 8}},
                        {PngColor::GrayAlpha, {8, 16}},
                        {PngColor::Rgba, {8, 16}}};
  tvtest::TempDir dir;
  for (const Case& c : cases) {
    for (int depth : c.depths) {
      for (bool interlaced : {false, true}) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.color) << ", depth " << depth
                                        << (interlaced ? ", interlaced" : ""));
        PngFixture png = tvtest::PatternPng(13, 9, c.color, depth);
        png.interlaced = interlaced;
        const auto d = WriteAndDecode(dir, png);
        ASSERT_TRUE(d.ok) << d.error;
        ASSERT_EQ(d.width, 13u);
        ASSERT_EQ(d.height, 9u);
        // Spot checks against the samples put in.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{12, 0}, std::pair{5, 7}, std::pair{12, 8}}) {
          const std::size_t row = tvtest::PngRowBytes(png) * y;
          if (c.color == PngColor::Palette) {
            const auto& entry = png.palette[static_cast<std::size_t>((x + 3 * y) % (1 << depth))];
            for (int k = 0; k < 3; ++k) EXPECT_EQ(Sample(d, x, y, k), entry[k] * 257);
          } else if (depth == 8) {
            const int channels = tvtest::PngChannels(c.color);
            EXPECT_EQ(Sample(d, x, y, 0), png.pixels[row + x * channels] * 257);
            if (channels % 2 == 0) {
              EXPECT_EQ(Sample(d, x, y, 3), png.pixels[row + x * channels + channels - 1] * 257);
            }
          } else if (depth == 16 && c.color == PngColor::Rgb) {
            EXPECT_EQ(Sample(d, x, y, 1), png.pixels[row + x * 6 + 2] << 8 | png.pixels[row + x * 6 + 3]);
          }
          if (c.color != PngColor::GrayAlpha && c.color != PngColor::Rgba) {
            EXPECT_EQ(Sample(d, x, y, 3), 0xffff);
          }
        }
      }
    }
  }
}

TEST(PngFixtures, TransparencyColourChunksAndCompressionAreWritten) {
  tvtest::TempDir dir;
  // A transparent RGB colour: the pixel of that colour reads back clear.
  PngFixture rgb = tvtest::PatternPng(8, 8);
  rgb.transparentColor = std::array<std::uint16_t, 3>{rgb.pixels[0], rgb.pixels[1], rgb.pixels[2]};
  rgb.gamma = 1 / 2.2;
  rgb.srgbIntent = 0;
  auto d = WriteAndDecode(dir, rgb);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Sample(d, 0, 0, 3), 0);
  EXPECT_EQ(Sample(d, 7, 7, 3), 0xffff);
  const auto bytes = tvtest::EncodePng(rgb);
  for (const char* chunk : {"tRNS", "gAMA", "sRGB"}) EXPECT_TRUE(Contains(bytes, chunk)) << chunk;
  EXPECT_FALSE(Contains(tvtest::EncodePng(tvtest::PatternPng(8, 8)), "tRNS"));

  // Alpha per palette entry.
  PngFixture pal = tvtest::PatternPng(8, 8, PngColor::Palette, 2);
  pal.paletteAlpha = {0, 255, 128};
  d = WriteAndDecode(dir, pal);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Sample(d, 0, 0, 3), 0);        // index 0
  EXPECT_EQ(Sample(d, 2, 0, 3), 128 * 257);  // index 2
  EXPECT_EQ(Sample(d, 3, 0, 3), 0xffff);   // index 3: no alpha given

  // Level 0 stores the data; the default level compresses the pattern.
  PngFixture stored = tvtest::PatternPng(64, 64);
  stored.compressionLevel = 0;
  EXPECT_GT(tvtest::EncodePng(stored).size(), 64u * 64 * 3);
  EXPECT_LT(tvtest::EncodePng(tvtest::PatternPng(64, 64)).size(), 64u * 64 * 3);

  PngFixture wrong = tvtest::PatternPng(8, 8);
  wrong.pixels.pop_back();
  EXPECT_THROW(tvtest::EncodePng(wrong), std::runtime_error);
  PngFixture badDepth = tvtest::PatternPng(8, 8);
  badDepth.bitDepth = 4;  // RGB has no 4-bit depth
  badDepth.pixels = tvtest::PatternPixels(badDepth);
  EXPECT_THROW(tvtest::EncodePng(badDepth), std::runtime_error);
}

}  // namespace
