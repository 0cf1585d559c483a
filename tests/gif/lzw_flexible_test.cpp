// The flexible LZW coder and the greedy coder it is built on: their
// streams decode, by giflib and by our own decoder, to exactly the indices
// coded, and the flexible ones are never larger than the greedy ones.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gif/gif_blocks.h"
#include "gif/lzw_decoder.h"
#include "gif/lzw_encoder.h"
#include "gif/lzw_flexible.h"
#include "imaging/dib.h"
#include "support/giflib_reference.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

void PutLE16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The image block (code size byte, sub-blocks) of the flexible coder.
std::vector<std::uint8_t> FlexibleBlock(const std::vector<std::uint8_t>& indices, int codeSize) {
  std::vector<std::uint8_t> data;
  const std::uint64_t bits = tv::EncodeLzwFlexible(indices, codeSize, &data);
  EXPECT_EQ((bits + 7) / 8, data.size());
  std::vector<std::uint8_t> block;
  tv::PutImageData(block, codeSize, data);
  return block;
}

// A one-image GIF of the block, with a grey global palette of 2^codeSize
// entries.
std::vector<std::uint8_t> WrapInGif(const std::vector<std::uint8_t>& block, int width, int height, int codeSize) {
  std::vector<std::uint8_t> gif{'G', 'I', 'F', '8', '9', 'a'};
  PutLE16(gif, width);
  PutLE16(gif, height);
  gif.insert(gif.end(), {static_cast<std::uint8_t>(0xF0 | (codeSize - 1)), 0, 0});
  for (int i = 0; i < (1 << codeSize); ++i) gif.insert(gif.end(), 3, static_cast<std::uint8_t>(i));
  gif.push_back(0x2C);
  for (int v : {0, 0, width, height}) PutLE16(gif, v);
  gif.push_back(0);
  gif.insert(gif.end(), block.begin(), block.end());
  gif.push_back(0x3B);
  return gif;
}

// The indices our own decoder reads from the block for a width x height
// image.
std::vector<std::uint8_t> OwnDecode(const std::vector<std::uint8_t>& block, int width, int height,
                                    std::int64_t* count) {
  std::vector<std::uint8_t> data;
  for (std::size_t p = 1; p < block.size() && block[p] != 0; p += block[p] + 1u)
    data.insert(data.end(), block.begin() + static_cast<std::ptrdiff_t>(p + 1),
                block.begin() + static_cast<std::ptrdiff_t>(p + 1 + block[p]));
  tv::cDIB dib;
  EXPECT_TRUE(dib.Create(std::max(width, 1), std::max(height, 1), 8));
  *count = tv::GIFLZWDecode(dib, false, block[0], data);
  std::vector<std::uint8_t> out;
  for (int y = 0; y < height; ++y) out.insert(out.end(), dib.Row(y), dib.Row(y) + width);
  return out;
}

// Both decoders give back exactly the indices; says what differed.
std::string RoundTrip(const std::vector<std::uint8_t>& indices, int width, int height, int codeSize,
                      const std::vector<std::uint8_t>& block) {
  std::int64_t count = 0;
  const std::vector<std::uint8_t> own = OwnDecode(block, width, height, &count);
  if (count != static_cast<std::int64_t>(indices.size())) return "own decoder: " + std::to_string(count) + " pixels";
  if (own != indices) return "own decoder: other indices";
  if (indices.empty()) return "";  // giflib reads no image without pixels
  const tvtest::GiflibFile g = tvtest::ReadWithGiflib(WrapInGif(block, width, height, codeSize));
  if (!g.complete || g.frames.size() != 1) return "giflib: error " + std::to_string(g.errorCode);
  if (g.frames[0].indices != indices) return "giflib: other indices";
  return "";
}

std::size_t GreedyBlockBytes(const std::vector<std::uint8_t>& indices, int codeSize) {
  std::vector<std::uint8_t> data;
  tv::EncodeLzwGreedy(indices, codeSize, &data);
  std::vector<std::uint8_t> block;
  tv::PutImageData(block, codeSize, data);
  return block.size();
}

// count indices below colours, each repeated for a run of 1..maxRun.
std::vector<std::uint8_t> Noise(std::size_t count, int colours, int maxRun, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  while (out.size() < count) {
    const auto v = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(colours));
    out.insert(out.end(), std::min<std::size_t>(1 + rng() % static_cast<unsigned>(maxRun), count - out.size()), v);
  }
  return out;
}

// Flat stretches, gradients and noise in turn: tables that age, so where
// to clear matters.
std::vector<std::uint8_t> Mixed(std::size_t count, int colours, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  while (out.size() < count) {
    const std::size_t n = std::min<std::size_t>(2000 + rng() % 30000, count - out.size());
    std::vector<std::uint8_t> part;
    switch (rng() % 3) {
      case 0: part.assign(n, static_cast<std::uint8_t>(rng() % static_cast<unsigned>(colours))); break;
      case 1:
        for (std::size_t i = 0; i < n; ++i) part.push_back(static_cast<std::uint8_t>((i / 7 + i % 13) % colours));
        break;
      default: part = Noise(n, colours, 4, static_cast<unsigned>(rng())); break;
    }
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// count indices made of a few short random strings in random order, like
// the repeated shapes of a picture.
std::vector<std::uint8_t> Motifs(std::size_t count, int colours, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<std::uint8_t>> motifs(6);
  for (auto& m : motifs)
    for (unsigned i = 0, n = 3 + rng() % 6; i < n; ++i)
      m.push_back(static_cast<std::uint8_t>(rng() % static_cast<unsigned>(colours)));
  std::vector<std::uint8_t> out;
  while (out.size() < count) {
    const auto& m = motifs[rng() % motifs.size()];
    out.insert(out.end(), m.begin(), m.end());
  }
  out.resize(count);
  return out;
}

struct Case {
  const char* name;
  int codeSize;
  int width, height;
  std::vector<std::uint8_t> indices;
  bool flexibleWins;  // the flexible parse must come out strictly smaller
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto add = [&](const char* name, int codeSize, int width, std::vector<std::uint8_t> indices, bool wins = false) {
    const int height = width == 0 ? 0 : static_cast<int>(indices.size()) / width;
    EXPECT_EQ(static_cast<std::size_t>(width) * height, indices.size()) << name;
    cases.push_back({name, codeSize, width, height, std::move(indices), wins});
  };
  add("empty", 2, 0, {});
  add("one pixel, code size 2", 2, 1, {3});
  add("one pixel, code size 8", 8, 1, {255});
  add("two equal pixels", 3, 2, {5, 5});
  // One index throughout: each code is the string just added (the decoder
  // gets a code it has not made yet).
  for (int cs = 2; cs <= 8; ++cs)
    add("one run", cs, 500, std::vector<std::uint8_t>(500 * 400, static_cast<std::uint8_t>((1 << cs) - 1)));
  add("runs, code size 4", 4, 1000, Noise(300000, 16, 40, 1));
  add("noise of 3 colours", 2, 60, Noise(3000, 3, 1, 2));
  add("noise of 5 colours in runs", 3, 100, Noise(8000, 5, 3, 3));
  // Repeated strings, within one table: where the flexible parse wins it
  // has coded shorter strings than the longest match while the table grew,
  // so the decoder's table holds duplicate entries.
  add("repeated strings", 3, 60, Motifs(3000, 8, 3), true);
  add("repeated strings", 8, 60, Motifs(3000, 256, 3), true);
  add("repeated strings", 5, 100, Motifs(12000, 32, 3), true);
  // Tables that fill and are cleared many times.
  add("noise of 256 colours", 8, 1000, Noise(200000, 256, 1, 4));
  add("noise of 64 colours in runs", 6, 1000, Noise(300000, 64, 6, 5));
  for (int cs = 2; cs <= 8; ++cs) add("mixed", cs, 1000, Mixed(400000, 1 << cs, 6 + static_cast<unsigned>(cs)));
  return cases;
}

TEST(LzwFlexible, DecodesToTheIndicesAndIsNeverLargerThanGreedy) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(std::string(c.name) + ", code size " + std::to_string(c.codeSize));
    const std::vector<std::uint8_t> block = FlexibleBlock(c.indices, c.codeSize);
    EXPECT_EQ(RoundTrip(c.indices, c.width, c.height, c.codeSize, block), "");
    const std::size_t greedy = GreedyBlockBytes(c.indices, c.codeSize);
    if (c.flexibleWins) {
      EXPECT_LT(block.size(), greedy);
    } else {
      EXPECT_LE(block.size(), greedy);
    }
  }
}

// The planner's greedy coder shares its loop and code stream with the file
// writer's: what it writes decodes, and what it only counts is what it
// writes.
TEST(LzwGreedy, DecodesToTheIndicesAndCountsWhatItWrites) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(std::string(c.name) + ", code size " + std::to_string(c.codeSize));
    std::vector<std::uint8_t> data;
    const std::uint64_t bits = tv::EncodeLzwGreedy(c.indices, c.codeSize, &data);
    EXPECT_EQ((bits + 7) / 8, data.size());
    EXPECT_EQ(tv::EncodeLzwGreedy(c.indices, c.codeSize, nullptr), bits);
    std::vector<std::uint8_t> block;
    tv::PutImageData(block, c.codeSize, data);
    EXPECT_EQ(RoundTrip(c.indices, c.width, c.height, c.codeSize, block), "");
    // Past a limit the count stops, and gives nothing.
    if (c.indices.size() > 2) {
      EXPECT_EQ(tv::EncodeLzwGreedy(c.indices, c.codeSize, nullptr, bits / 2), UINT64_MAX);
    }
  }
}

TEST(LzwFlexible, ALimitGivesNothingUnlessTheStreamIsSmaller) {
  const std::vector<std::uint8_t> indices = Noise(5000, 7, 2, 9);
  const std::uint64_t bits = tv::EncodeLzwFlexible(indices, 3, nullptr);
  std::vector<std::uint8_t> data{42};
  EXPECT_EQ(tv::EncodeLzwFlexible(indices, 3, &data, bits), UINT64_MAX);
  EXPECT_EQ(data, std::vector<std::uint8_t>{42});
  EXPECT_EQ(tv::EncodeLzwFlexible(indices, 3, &data, bits + 1), bits);
  EXPECT_EQ(data.size(), 1 + (bits + 7) / 8);
}

// The frames of some corpus GIFs, as giflib reads them, round-trip; over
// them the flexible parse is smaller than the greedy one.
TEST(LzwFlexible, CorpusFramesRoundTrip) {
  TV_REQUIRE_CORPUS();
  const fs::path gif = tvtest::CorpusDir() / "gif";
  std::size_t flexible = 0, greedy = 0;
  for (const char* name : {"animations/gifsicle-logo.gif", "animations/sharp-rotating-squares.gif",
                           "animations/giflib-fire.gif", "large-static/wuffs-hibiscus.regular.gif"}) {
    const tvtest::GiflibFile file = tvtest::ReadWithGiflib(gif / name);
    ASSERT_TRUE(file.complete) << name;
    for (std::size_t f = 0; f < file.frames.size(); ++f) {
      SCOPED_TRACE(std::string(name) + " frame " + std::to_string(f));
      const tvtest::GiflibFrame& frame = file.frames[f];
      int highest = 0;
      for (std::uint8_t v : frame.indices) highest = std::max<int>(highest, v);
      int codeSize = 2;
      while ((1 << codeSize) <= highest) ++codeSize;
      const std::vector<std::uint8_t> block = FlexibleBlock(frame.indices, codeSize);
      EXPECT_EQ(RoundTrip(frame.indices, frame.width, frame.height, codeSize, block), "");
      flexible += block.size();
      greedy += GreedyBlockBytes(frame.indices, codeSize);
    }
  }
  EXPECT_LT(flexible, greedy);
}

}  // namespace
