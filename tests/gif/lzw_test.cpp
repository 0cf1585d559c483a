#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "gif/lzw_decoder.h"
#include "gif/lzw_encoder.h"
#include "gif/gif_test_util.h"
#include "support/test_support.h"

namespace tv {
namespace {

using tvtest::BitWriter;
using tvtest::Pixels;
using tvtest::ReferenceEncode;
using tvtest::ReferenceOptions;

// Strips the sub-block framing the encoder writes; checks the block sizes.
std::vector<std::uint8_t> Unblock(const std::vector<std::uint8_t>& blocks, std::size_t* largest = nullptr) {
  std::vector<std::uint8_t> data;
  std::size_t p = 0;
  if (largest) *largest = 0;
  while (p < blocks.size()) {
    const std::size_t n = blocks[p++];
    EXPECT_GE(n, 1u);
    EXPECT_LE(p + n, blocks.size());
    if (largest && n > *largest) *largest = n;
    data.insert(data.end(), blocks.begin() + static_cast<std::ptrdiff_t>(p),
                blocks.begin() + static_cast<std::ptrdiff_t>(p + n));
    p += n;
  }
  return data;
}

cDIB Surface(int w, int h, const std::vector<std::uint8_t>& px) {
  cDIB dib;
  EXPECT_TRUE(dib.Create(w, h, 8));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dib.Row(y)[x] = px[static_cast<std::size_t>(y * w + x)];
  return dib;
}

std::vector<std::uint8_t> RandomPixels(std::size_t n, int colours, unsigned seed, int runLength = 1) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(n);
  for (std::size_t i = 0; i < n; ++i)
    px[i] = (runLength > 1 && i % static_cast<std::size_t>(runLength) != 0) ? px[i - 1]
                                                                            : static_cast<std::uint8_t>(rng() % colours);
  return px;
}

// ---- Encoder ------------------------------------------------------------

TEST(LzwEncoder, OnePixelOfIndexZeroAtCodeSizeTwo) {
  cDIB dib = Surface(1, 1, {0});
  std::vector<std::uint8_t> out;
  GIFLZWEncode(out, dib, 3, false);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{2, 68, 1}));
}

TEST(LzwEncoder, NothingForSurfacesThatAreNotEightBit) {
  cDIB dib;
  dib.Create(4, 4, 1);
  std::vector<std::uint8_t> out;
  GIFLZWEncode(out, dib, 3, false);
  EXPECT_TRUE(out.empty());
}

struct RoundTripCase {
  int width, height, colours, codeSize, runLength;
  bool interlaced;
};

TEST(LzwEncoder, RoundTripsThroughTheDecoder) {
  const RoundTripCase cases[] = {
      {1, 1, 2, 2, 1, false},     {7, 3, 4, 2, 1, true},       {64, 64, 256, 8, 1, false},
      {300, 200, 256, 8, 1, true}, {300, 200, 16, 4, 7, false}, {517, 9, 2, 2, 1, true},
      // A long single-colour run: widths grow to 12 bits, the table fills,
      // a Clear code is sent and the widths start again.
      {2000, 1000, 1, 2, 1, false}, {1000, 700, 3, 2, 50, false}, {333, 333, 256, 8, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " colours " << c.colours);
    const auto px = RandomPixels(static_cast<std::size_t>(c.width) * c.height, c.colours, 7u + c.width, c.runLength);
    cDIB dib = Surface(c.width, c.height, px);
    std::vector<std::uint8_t> blocks;
    GIFLZWEncode(blocks, dib, c.codeSize + 1, c.interlaced);
    // What the memory budget reserves for a frame's coded data.
    EXPECT_LE(static_cast<std::int64_t>(blocks.size()), LzwDataBytesBound(static_cast<std::int64_t>(px.size())));
    std::size_t largest = 0;
    const auto data = Unblock(blocks, &largest);
    EXPECT_LE(largest, 254u);
    cDIB back;
    back.Create(c.width, c.height, 8);
    EXPECT_EQ(GIFLZWDecode(back, c.interlaced, static_cast<std::uint8_t>(c.codeSize), data),
              static_cast<std::int64_t>(px.size()));
    EXPECT_EQ(Pixels(back), px);
  }
}

TEST(LzwEncoder, LongRunClearsTheTableWhenFull) {
  // 4096 codes in use within one colour need a run of about 8 million pixels;
  // random two-colour data fills the table much sooner.
  const auto px = RandomPixels(200000, 2, 3);
  cDIB dib = Surface(1000, 200, px);
  std::vector<std::uint8_t> blocks;
  GIFLZWEncode(blocks, dib, 3, false);
  const auto data = Unblock(blocks);
  // Walk the codes with the decoder's width rules and count Clear codes.
  int clears = 0, width = 3, next = 6, maxWidth = 3;
  bool afterClear = true;
  std::uint64_t acc = 0;
  int bits = 0;
  std::size_t p = 0;
  for (;;) {
    while (bits < width && p < data.size()) {
      acc |= static_cast<std::uint64_t>(data[p++]) << bits;
      bits += 8;
    }
    ASSERT_GE(bits, width) << "stream ended without an end code";
    const int code = static_cast<int>(acc & ((1u << width) - 1));
    acc >>= width;
    bits -= width;
    if (code == 5) break;
    if (code == 4) {
      if (p > 1) ++clears;
      afterClear = true;
      width = 3;
      next = 6;
      continue;
    }
    if (afterClear) {
      afterClear = false;
      continue;
    }
    if (next < 4096) {
      ++next;
      if (next > (1 << width) - 1 && width < 12) ++width;
    }
    maxWidth = std::max(maxWidth, width);
  }
  EXPECT_GE(clears, 1);
  EXPECT_EQ(maxWidth, 12);
}

TEST(LzwEncoder, InterlacedRowOrderAtEveryHeight) {
  // Row y holds the value y; decoding the interlaced stream sequentially
  // shows the order the rows were written in.
  const std::map<int, std::vector<std::uint8_t>> expected = {
      {1, {0}},          {2, {0, 1}},          {3, {0, 2, 1}},
      {4, {0, 2, 1, 3}}, {5, {0, 4, 2, 1, 3}}, {9, {0, 8, 4, 2, 6, 1, 3, 5, 7}},
  };
  for (const auto& [h, order] : expected) {
    std::vector<std::uint8_t> px;
    for (int y = 0; y < h; ++y) px.insert(px.end(), 3, static_cast<std::uint8_t>(y));
    cDIB dib = Surface(3, h, px);
    std::vector<std::uint8_t> blocks;
    GIFLZWEncode(blocks, dib, 5, true);
    cDIB seq;
    seq.Create(3, h, 8);
    GIFLZWDecode(seq, false, 4, Unblock(blocks));
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < h; ++y) rows.push_back(seq.Row(y)[0]);
    EXPECT_EQ(rows, order) << "height " << h;
    // And the interlaced decode puts every row back.
    cDIB back;
    back.Create(3, h, 8);
    GIFLZWDecode(back, true, 4, Unblock(blocks));
    EXPECT_EQ(Pixels(back), px) << "height " << h;
  }
}

// ---- Decoder ------------------------------------------------------------

TEST(LzwDecoder, ClearOneEndGivesIndexOne) {
  BitWriter w;
  w.Put(4, 3);
  w.Put(1, 3);
  w.Put(5, 3);
  cDIB dib;
  dib.Create(1, 1, 8);
  EXPECT_EQ(GIFLZWDecode(dib, false, 2, w.Finish()), 1);
  EXPECT_EQ(dib.Row(0)[0], 1);
}

TEST(LzwDecoder, MatchesThePlainCoderInEveryVariant) {
  struct Case {
    const char* name;
    int codeSize;
    int colours;
    ReferenceOptions opt;
  };
  const Case cases[] = {
      {"with clear and end", 8, 256, {}},
      {"no leading clear", 8, 256, {false, true, true}},
      {"no leading clear, code size 2", 2, 4, {false, true, true}},
      {"table fills without a clear", 8, 256, {true, false, true}},
      {"no end code", 4, 16, {true, true, false}},
      {"code size 11, 12-bit codes from the start", 11, 200, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto px = RandomPixels(160 * 120, c.colours, 11);
    const auto data = ReferenceEncode(px, c.codeSize, c.opt);
    cDIB dib;
    dib.Create(160, 120, 8);
    EXPECT_EQ(GIFLZWDecode(dib, false, static_cast<std::uint8_t>(c.codeSize), data), 160 * 120);
    EXPECT_EQ(Pixels(dib), px);
  }
}

TEST(LzwDecoder, CodeSizeEightFirstEntryIs258AndWidthGrowsAfter511) {
  // Pixels 0,1,0,1,... : codes 0, 1, then 258 (= "0 1") and so on. The
  // plain coder writes code 258 when the decoder expects it, and the
  // widths switch to 10 bits after entry 511.
  std::vector<std::uint8_t> px;
  for (int i = 0; i < 5000; ++i) px.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? 3 : i % 2));
  cDIB dib;
  dib.Create(5000, 1, 8);
  EXPECT_EQ(GIFLZWDecode(dib, false, 8, ReferenceEncode(px, 8)), 5000);
  EXPECT_EQ(Pixels(dib), px);
  BitWriter w;
  w.Put(256, 9);
  w.Put(0, 9);
  w.Put(1, 9);
  w.Put(258, 9);  // "0 1"
  w.Put(257, 9);
  cDIB small;
  small.Create(4, 1, 8);
  EXPECT_EQ(GIFLZWDecode(small, false, 8, w.Finish()), 4);
  EXPECT_EQ(Pixels(small), (std::vector<std::uint8_t>{0, 1, 0, 1}));
}

TEST(LzwDecoder, BadCodesEndDecodingQuietly) {
  cDIB dib;
  // Code above the next free code: pixels before it stay, the rest is 0.
  {
    BitWriter w;
    w.Put(4, 3);
    w.Put(1, 3);
    w.Put(7, 3);  // next free code is 6
    w.Put(1, 3);
    dib.Create(3, 1, 8);
    EXPECT_EQ(GIFLZWDecode(dib, false, 2, w.Finish()), 1);
    EXPECT_EQ(Pixels(dib), (std::vector<std::uint8_t>{1, 0, 0}));
  }
  // Data that stops halfway leaves the lower part at index 0.
  {
    const auto px = RandomPixels(64 * 64, 255, 5);
    std::vector<std::uint8_t> pxNonZero(px);
    for (auto& v : pxNonZero) v = static_cast<std::uint8_t>(v + 1);
    auto data = ReferenceEncode(pxNonZero, 8);
    data.resize(data.size() / 2);
    dib.Create(64, 64, 8);
    const auto n = GIFLZWDecode(dib, false, 8, data);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 64 * 64);
    const auto got = Pixels(dib);
    for (std::int64_t i = 0; i < 64 * 64; ++i)
      ASSERT_EQ(got[static_cast<std::size_t>(i)], i < n ? pxNonZero[static_cast<std::size_t>(i)] : 0) << i;
  }
  // Code sizes outside 1..11 decode nothing.
  for (int cs : {0, 12, 255}) {
    dib.Create(2, 2, 8);
    EXPECT_EQ(GIFLZWDecode(dib, false, static_cast<std::uint8_t>(cs), std::vector<std::uint8_t>(100, 0xAB)), 0);
  }
  // With code size 9 a pixel code above 255 is not a palette index.
  {
    BitWriter w;
    w.Put(512, 10);
    w.Put(7, 10);
    w.Put(300, 10);
    w.Put(513, 10);
    dib.Create(2, 1, 8);
    EXPECT_EQ(GIFLZWDecode(dib, false, 9, w.Finish()), 1);
  }
  // Extra pixels past the last row are ignored; a Clear after a Clear is
  // a Clear.
  {
    BitWriter w;
    w.Put(4, 3);
    w.Put(4, 3);
    w.Put(2, 3);
    w.Put(3, 3);
    w.Put(1, 3);
    w.Put(5, 3);
    dib.Create(2, 1, 8);
    EXPECT_EQ(GIFLZWDecode(dib, false, 2, w.Finish()), 2);
    EXPECT_EQ(Pixels(dib), (std::vector<std::uint8_t>{2, 3}));
  }
  // Garbage of every kind: never more pixels than the surface holds.
  std::mt19937 rng(1);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> junk(rng() % 400);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
    dib.Create(1 + rng() % 40, 1 + rng() % 40, 8);
    const auto n = GIFLZWDecode(dib, rng() % 2, static_cast<std::uint8_t>(1 + rng() % 8), junk);
    EXPECT_LE(n, static_cast<std::int64_t>(dib.Width()) * dib.Height());
  }
}

// ---- Wuffs' LZW test vectors --------------------------------------------

TEST(LzwDecoder, WuffsTestVectors) {
  TV_REQUIRE_CORPUS();
  const auto dir = tvtest::CorpusDir() / "gif/conformance/wuffs";
  const std::pair<const char*, const char*> vectors[] = {
      {"lzw/pi.txt.giflzw", "lzw/pi.txt"},
      {"lzw/bricks-dither.indexes.giflzw", "indexes/bricks-dither.indexes"},
      {"lzw/bricks-gray.indexes.giflzw", "indexes/bricks-gray.indexes"},
      {"lzw/bricks-nodither.indexes.giflzw", "indexes/bricks-nodither.indexes"},
  };
  for (const auto& [streamName, expectedName] : vectors) {
    SCOPED_TRACE(streamName);
    const auto stream = tvtest::ReadAll(dir / streamName);
    const auto expected = tvtest::ReadAll(dir / expectedName);
    ASSERT_GE(stream.size(), 2u);
    cDIB dib;
    ASSERT_TRUE(dib.Create(static_cast<int>(expected.size()), 1, 8));
    const std::vector<std::uint8_t> codes(stream.begin() + 1, stream.end());
    EXPECT_EQ(GIFLZWDecode(dib, false, stream[0], codes), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(Pixels(dib), expected);
    // Our encoder's stream of the same data decodes back to it.
    std::vector<std::uint8_t> blocks;
    GIFLZWEncode(blocks, dib, stream[0] + 1, false);
    cDIB back;
    back.Create(dib.Width(), 1, 8);
    GIFLZWDecode(back, false, stream[0], Unblock(blocks));
    EXPECT_EQ(Pixels(back), expected);
  }
}

}  // namespace
}  // namespace tv
