// The thorough mode of the PNG path (Zopfli after OptiPNG) and the choice
// to keep the files' details, for PNG and GIF. Results are read back by
// libpng, ImageMagick and exiftool, none of them ours.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/engine/engine.h"
#include "app/engine/png_path.h"
#include "base/limits.h"
#include "base/paths.h"
#include "png/png_check.h"
#include "png/png_zopfli.h"
#include "png_test_support.h"
#include "run_program.h"
#include "support/png_fixtures.h"

namespace fs = std::filesystem;
using tvtest::PngColor;
using tvtest::RunProgram;

namespace {

bool Have(const char* program) { return !tv::FindProgramOnPath(program).empty(); }

#define REQUIRE_TOOL(name) \
  if (!Have(name)) GTEST_SKIP() << name " is not installed"

// Type and data of every chunk of a PNG file.
std::vector<tv::PngChunk> ChunksOf(const fs::path& path) {
  std::vector<tv::PngChunk> chunks;
  const std::string why = tv::SplitPngChunks(tvtest::ReadAll(path), chunks);
  EXPECT_EQ(why, "") << path;
  return chunks;
}

std::vector<tv::PngChunk> OfTypes(const std::vector<tv::PngChunk>& chunks, std::initializer_list<const char*> types) {
  std::vector<tv::PngChunk> picked;
  for (const auto& c : chunks)
    if (std::find_if(types.begin(), types.end(), [&](const char* t) { return c.type == t; }) != types.end())
      picked.push_back(c);
  return picked;
}

// The picture as ImageMagick decodes it: 16-bit RGBA samples.
std::string MagickPixels(const fs::path& path) {
  auto r = RunProgram({tv::FindProgramOnPath("convert"), path.string(), "-depth", "16", "rgba:-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// What a Zopfli result may change of its source's header and colour
// chunks, and only when its note says so: the interlacing ("without
// interlacing"), and a palette picture's colour type, depth, PLTE, tRNS
// and sBIT ("... samples": the pixels, compared elsewhere, and the sBIT
// check of WhyNotSamePng tell whether they still agree). Everything else
// is the source's byte for byte.
void ExpectSameHeaderAndColour(const std::vector<tv::PngChunk>& made, const std::vector<tv::PngChunk>& source,
                               const std::string& note) {
  ASSERT_FALSE(made.empty());
  ASSERT_FALSE(source.empty());
  const bool flat = note.find("without interlacing") != std::string::npos;
  const bool samples = note.find(" samples") != std::string::npos;
  auto header = made.front().data;
  auto expected = source.front().data;
  if (flat) {
    EXPECT_EQ(header[12], 0) << note;
    header[12] = expected[12];
  }
  if (samples) {
    EXPECT_EQ(expected[9], 3) << "only a palette picture becomes samples";
    EXPECT_NE(header[9], 3) << note;
    EXPECT_TRUE(OfTypes(made, {"PLTE", "hIST"}).empty()) << note;
    header[8] = expected[8];
    header[9] = expected[9];
  }
  EXPECT_EQ(header, expected) << note;
  const auto always = {"gAMA", "sRGB", "iCCP", "cHRM", "acTL", "fcTL", "fdAT"};
  EXPECT_TRUE(OfTypes(made, always) == OfTypes(source, always)) << "a colour chunk changed: " << note;
  const auto palette = {"PLTE", "tRNS", "sBIT"};
  if (!samples) {
    EXPECT_TRUE(OfTypes(made, palette) == OfTypes(source, palette)) << "a palette chunk changed: " << note;
  }
}

// The result shows the source's pixels to libpng, to ImageMagick and to
// the path's own lossless check.
void ExpectSamePicture(const fs::path& source, const fs::path& result) {
  const auto before = pngtest::DecodePng(source);
  const auto after = pngtest::DecodePng(result);
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_TRUE(after.rgba16 == before.rgba16) << "libpng decodes other pixels";
  EXPECT_EQ(MagickPixels(result), MagickPixels(source)) << "ImageMagick decodes other pixels";
  EXPECT_EQ(tv::WhyNotSamePng(source.string(), result.string()), "");
}

struct PathRun {
  tvtest::TempDir dir;
  pngtest::RecordingFrontEnd ui;
  tv::PngPath path{tv::PngToolConfig{}};
  PathRun() { path.BeginRun(ui); }
  ~PathRun() { path.EndRun(); }
  tv::PathResult Reduce(const fs::path& source, const fs::path& output, bool thorough, bool keepMetadata = false) {
    tv::PngFileChoices choices;
    choices.thorough = thorough;
    choices.keepMetadata = keepMetadata;
    return path.ReduceFile(ui, source.string(), output.string(), 1, choices);
  }
};

struct ThoroughCase {
  const char* name;
  tvtest::PngFixture png;
};

tvtest::PngFixture Shape(tvtest::PngFixture png, bool interlaced, std::optional<double> gamma,
                         std::optional<int> srgb) {
  png.interlaced = interlaced;
  png.gamma = gamma;
  png.srgbIntent = srgb;
  return png;
}

tvtest::PngFixture PaletteWithAlpha() {
  tvtest::PngFixture png = tvtest::PatternPng(72, 40, PngColor::Palette, 8);
  png.paletteAlpha.assign(png.palette.size(), 255);
  for (std::size_t i = 0; i < png.paletteAlpha.size(); i += 3) png.paletteAlpha[i] = static_cast<std::uint8_t>(i);
  return png;
}

class ThoroughPng : public testing::TestWithParam<ThoroughCase> {};

// The Zopfli file is the one written, shows the source's pixels to libpng
// and to ImageMagick, keeps the colour chunks and the interlacing, and is
// not larger than OptiPNG's own result.
TEST_P(ThoroughPng, ZopfliResultIsTheSamePictureAndNotLarger) {
  REQUIRE_TOOL("optipng");
  REQUIRE_TOOL("convert");
  PathRun run;
  const fs::path source = run.dir / "source.png";
  tvtest::WritePng(source, GetParam().png);
  const auto standard = run.Reduce(source, run.dir / "standard.png", false);
  ASSERT_TRUE(standard.done()) << standard.note;
  const auto thorough = run.Reduce(source, run.dir / "thorough.png", true);
  ASSERT_TRUE(thorough.done()) << thorough.note;
  EXPECT_EQ(thorough.note.rfind("Zopfli, ", 0), 0u) << thorough.note;

  ExpectSamePicture(source, run.dir / "thorough.png");

  EXPECT_LT(fs::file_size(run.dir / "thorough.png"), fs::file_size(run.dir / "standard.png"));
  const auto kept = ChunksOf(run.dir / "standard.png");
  const auto made = ChunksOf(run.dir / "thorough.png");
  ExpectSameHeaderAndColour(made, kept, thorough.note);
  EXPECT_FALSE(OfTypes(kept, {"gAMA", "sRGB", "PLTE", "tRNS"}).empty() && GetParam().png.gamma)
      << "the fixture's colour chunks are missing";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ThoroughPng,
    testing::Values(ThoroughCase{"Rgb", Shape(tvtest::PatternPng(96, 64), false, 1 / 2.2, std::nullopt)},
                    ThoroughCase{"Rgba", Shape(tvtest::PatternPng(64, 48, PngColor::Rgba), false, std::nullopt, 0)},
                    ThoroughCase{"Gray",
                                 Shape(tvtest::PatternPng(80, 60, PngColor::Gray), false, 1 / 2.2, std::nullopt)},
                    ThoroughCase{"PaletteWithTrns", Shape(PaletteWithAlpha(), false, 1 / 2.2, std::nullopt)},
                    ThoroughCase{"Rgb16", Shape(tvtest::PatternPng(48, 40, PngColor::Rgb, 16), false, 1 / 2.2, 1)},
                    ThoroughCase{"Interlaced", Shape(tvtest::PatternPng(90, 70), true, 1 / 2.2, std::nullopt)}),
    [](const testing::TestParamInfo<ThoroughCase>& p) { return std::string(p.param.name); });

struct DeinterlaceCase {
  const char* name;
  tvtest::PngFixture png;
  bool flatWins;  // the picture without interlacing is expected to be smaller
};

tvtest::PngFixture Interlaced(int width, int height, PngColor color, int bitDepth) {
  tvtest::PngFixture png = tvtest::PatternPng(width, height, color, bitDepth);
  png.interlaced = true;
  png.compressionLevel = 0;  // stored: Zopfli always has something to gain
  return png;
}

// Noise that repeats within each Adam7 pass and differs between passes:
// every pass holds one value per 8x8 block, from a hash of the pass and
// the block. Interlaced, each pass is a picture of its own blocks; whole
// rows mix the seven unrelated values, so the interlacing compresses
// better.
tvtest::PngFixture PassNoise() {
  tvtest::PngFixture png = Interlaced(128, 128, PngColor::Gray, 8);
  static constexpr int kX0[7] = {0, 4, 0, 2, 0, 1, 0}, kY0[7] = {0, 0, 4, 0, 2, 0, 1}, kDx[7] = {8, 8, 4, 4, 2, 2, 1},
                       kDy[7] = {8, 8, 8, 4, 4, 2, 2};
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      std::uint32_t pass = 0;
      while (x % kDx[pass] != kX0[pass] || y % kDy[pass] != kY0[pass]) ++pass;
      std::uint32_t h = (pass * 64 + static_cast<std::uint32_t>(y / 8)) * 64 + static_cast<std::uint32_t>(x / 8);
      h = (h ^ 61u) ^ (h >> 16);
      h *= 9u;
      h ^= h >> 4;
      h *= 0x27d4eb2du;
      h ^= h >> 15;
      png.pixels[static_cast<std::size_t>(y) * 128 + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(h);
    }
  return png;
}

class ThoroughDeinterlace : public testing::TestWithParam<DeinterlaceCase> {};

// Interlaced pictures of every packing: the Zopfli step's result shows the
// source's pixels to libpng and to ImageMagick, whether it kept the
// interlacing or not, and IHDR differs from the source's at most in the
// interlace method.
TEST_P(ThoroughDeinterlace, ResultWithoutInterlacingIsTheSamePicture) {
  REQUIRE_TOOL("convert");
  tvtest::TempDir dir;
  const auto source = tvtest::EncodePng(GetParam().png);
  tvtest::WriteAll(dir / "source.png", source);
  const auto result = tv::ZopfliRecompressPng(source, nullptr);
  ASSERT_EQ(result.outcome, tv::ZopfliOutcome::Smaller) << result.note;
  tvtest::WriteAll(dir / "z.png", result.bytes);

  const bool flat = result.note.rfind("without interlacing, ", 0) == 0;
  EXPECT_EQ(flat, GetParam().flatWins) << result.note;
  ExpectSameHeaderAndColour(ChunksOf(dir / "z.png"), ChunksOf(dir / "source.png"), result.note);

  ExpectSamePicture(dir / "source.png", dir / "z.png");
}

INSTANTIATE_TEST_SUITE_P(Table, ThoroughDeinterlace,
                         testing::Values(DeinterlaceCase{"Gray1_33x17", Interlaced(33, 17, PngColor::Gray, 1), true},
                                         DeinterlaceCase{"Palette2_9x7", Interlaced(9, 7, PngColor::Palette, 2), true},
                                         DeinterlaceCase{"Palette4_3x5", Interlaced(3, 5, PngColor::Palette, 4), true},
                                         DeinterlaceCase{"Gray2_33x17", Interlaced(33, 17, PngColor::Gray, 2), true},
                                         DeinterlaceCase{"Rgba8_33x17", Interlaced(33, 17, PngColor::Rgba, 8), true},
                                         DeinterlaceCase{"Rgb16_9x7", Interlaced(9, 7, PngColor::Rgb, 16), true},
                                         DeinterlaceCase{"GrayAlpha16_33x17",
                                                         Interlaced(33, 17, PngColor::GrayAlpha, 16), true},
                                         // One pixel: both layouts hold the same bytes, and the tie
                                         // keeps the interlacing.
                                         DeinterlaceCase{"Gray8_1x1", Interlaced(1, 1, PngColor::Gray, 8), false},
                                         DeinterlaceCase{"Gray8_PassNoise_128x128", PassNoise(), false}),
                         [](const testing::TestParamInfo<DeinterlaceCase>& p) { return std::string(p.param.name); });

// Palette pictures the Zopfli step writes as samples: each case's form,
// and the data of the chunks that change with it (empty: none).
struct PaletteFormCase {
  const char* name;
  tvtest::PngFixture png;
  std::vector<pngtest::PngChunk> extra;  // bKGD, sBIT before the image data
  const char* form;                      // as the note names it
  int colourType, bitDepth;
  std::vector<std::uint8_t> trns, bkgd, sbit;
};

// `greys` grey entries i * step, drawn in noisy bands, with `alpha` per
// entry (empty: opaque).
tvtest::PngFixture Greys(int bitDepth, int count, int step, std::vector<std::uint8_t> alpha = {}) {
  tvtest::PngFixture png;
  png.width = 48;
  png.height = 32;
  png.color = PngColor::Palette;
  png.bitDepth = bitDepth;
  for (int i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint8_t>(i * step);
    png.palette.push_back({v, v, v});
  }
  png.paletteAlpha = std::move(alpha);
  const int perByte = 8 / bitDepth;
  png.pixels.assign(tvtest::PngRowBytes(png) * 32, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      const int index = (x / 5 + y / 3 + (x * y) % 3) % count;
      const std::size_t at =
          static_cast<std::size_t>(y) * tvtest::PngRowBytes(png) + static_cast<std::size_t>(x / perByte);
      png.pixels[at] = static_cast<std::uint8_t>(png.pixels[at] | index << (8 - bitDepth * (x % perByte + 1)));
    }
  return png;
}

// A 16 x 16 gradient, every pixel its own colour, the palette in a
// scrambled order: indexes that compress badly, samples that filter well.
tvtest::PngFixture Gradient(std::vector<std::uint8_t> alpha = {}) {
  tvtest::PngFixture png;
  png.width = png.height = 16;
  png.color = PngColor::Palette;
  png.palette.resize(256);
  png.pixels.resize(256);
  for (int i = 0; i < 256; ++i) {
    const int index = (i * 73) % 256;
    png.palette[static_cast<std::size_t>(index)] = {static_cast<std::uint8_t>(i % 16 * 16),
                                                    static_cast<std::uint8_t>(i / 16 * 16), 128};
    png.pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(index);
  }
  png.paletteAlpha = std::move(alpha);
  return png;
}

std::vector<std::uint8_t> AlphaWhere(std::size_t count, std::size_t at, std::uint8_t value) {
  std::vector<std::uint8_t> alpha(count, 255);
  alpha[at] = value;
  return alpha;
}

std::vector<std::uint8_t> AlphaRamp(std::size_t count) {
  std::vector<std::uint8_t> alpha(count);
  for (std::size_t i = 0; i < count; ++i) alpha[i] = static_cast<std::uint8_t>(i * 255 / (count - 1));
  return alpha;
}

class ThoroughPaletteForms : public testing::TestWithParam<PaletteFormCase> {};

// The sample form shows the palette picture's pixels to libpng, to
// ImageMagick and to the path's own check, and its tRNS, bKGD and sBIT
// say what the palette's did.
TEST_P(ThoroughPaletteForms, SamplesShowThePalettePicture) {
  REQUIRE_TOOL("convert");
  const PaletteFormCase& c = GetParam();
  tvtest::TempDir dir;
  tvtest::WriteAll(dir / "source.png", pngtest::WithChunks(tvtest::EncodePng(c.png), c.extra));
  const auto result = tv::ZopfliRecompressPng(tvtest::ReadAll(dir / "source.png"), nullptr);
  ASSERT_EQ(result.outcome, tv::ZopfliOutcome::Smaller) << result.note;
  tvtest::WriteAll(dir / "z.png", result.bytes);
  EXPECT_EQ(result.note.rfind(std::string(c.form) + ", ", 0), 0u) << result.note;

  const auto made = ChunksOf(dir / "z.png");
  ExpectSameHeaderAndColour(made, ChunksOf(dir / "source.png"), result.note);
  EXPECT_EQ(made.front().data[9], c.colourType);
  EXPECT_EQ(made.front().data[8], c.bitDepth);
  auto dataOf = [&](const char* type) {
    const auto found = OfTypes(made, {type});
    return found.empty() ? std::vector<std::uint8_t>{} : found.front().data;
  };
  EXPECT_EQ(dataOf("tRNS"), c.trns);
  EXPECT_EQ(dataOf("bKGD"), c.bkgd);
  EXPECT_EQ(dataOf("sBIT"), c.sbit);

  ExpectSamePicture(dir / "source.png", dir / "z.png");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ThoroughPaletteForms,
    testing::Values(
        // Greys 0, 85, 170, 255 fit two bits; the background (entry 2,
        // grey 170) becomes the 2-bit value 2.
        PaletteFormCase{"FourGreys",
                        Greys(8, 4, 85),
                        {{"sBIT", {2, 2, 2}}, {"bKGD", {2}}},
                        "as grey samples",
                        0,
                        2,
                        {},
                        {0, 2},
                        {2}},
        // Sixteen greys, one of them fully transparent: a key grey.
        PaletteFormCase{
            "GreysWithAKey", Greys(4, 16, 17, AlphaWhere(16, 5, 0)), {}, "as grey samples", 0, 4, {0, 5}, {}, {}},
        PaletteFormCase{
            "GreysWithAlpha", Greys(4, 16, 17, AlphaRamp(16)), {}, "as grey and alpha samples", 4, 8, {}, {}, {}},
        PaletteFormCase{"Colours",
                        Gradient(),
                        {{"sBIT", {8, 8, 8}}, {"bKGD", {73}}},
                        "as RGB samples",
                        2,
                        8,
                        {},
                        {0, 16, 0, 0, 0, 128},
                        {8, 8, 8}},
        // Entry 73 (the second pixel, 16, 0, 128) is the only clear one.
        PaletteFormCase{"ColoursWithAKey",
                        Gradient(AlphaWhere(256, 73, 0)),
                        {},
                        "as RGB samples",
                        2,
                        8,
                        {0, 16, 0, 0, 0, 128},
                        {},
                        {}},
        PaletteFormCase{"ColoursWithAlpha",
                        Gradient(AlphaRamp(256)),
                        {{"sBIT", {5, 6, 5}}},
                        "as RGBA samples",
                        6,
                        8,
                        {},
                        {},
                        {5, 6, 5, 8}}),
    [](const testing::TestParamInfo<PaletteFormCase>& p) { return std::string(p.param.name); });

// The PngSuite's valid files, every colour type, depth and interlacing:
// the thorough result shows what the source shows (libpng), keeps the
// colour chunks OptiPNG kept, and is never larger than OptiPNG's result.
TEST(ThoroughPngCorpus, PngSuiteIsReducedLosslesslyAndNeverLargerThanOptiPng) {
  TV_REQUIRE_CORPUS();
  REQUIRE_TOOL("optipng");
  PathRun run;
  int zopfliWon = 0;
  int files = 0;
  for (const auto& source : tvtest::FilesUnder(pngtest::CorpusPng("pngsuite"), ".png")) {
    if (source.filename().string()[0] == 'x') continue;  // the corrupt ones
    SCOPED_TRACE(source.filename().string());
    ++files;
    const auto standard = run.Reduce(source, run.dir / "standard.png", false);
    const auto thorough = run.Reduce(source, run.dir / "thorough.png", true);
    ASSERT_EQ(standard.outcome, thorough.outcome) << thorough.note;
    if (!thorough.done()) continue;
    zopfliWon += thorough.note.rfind("Zopfli, ", 0) == 0;
    const auto before = pngtest::DecodePng(source);
    const auto after = pngtest::DecodePng(run.dir / "thorough.png");
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_TRUE(after.rgba16 == before.rgba16) << "decoded pixels differ";
    EXPECT_LE(fs::file_size(run.dir / "thorough.png"), fs::file_size(run.dir / "standard.png"));
    ExpectSameHeaderAndColour(ChunksOf(run.dir / "thorough.png"), ChunksOf(run.dir / "standard.png"), thorough.note);
  }
  EXPECT_GT(files, 150);
  // Zopfli beats zlib on nearly every file; most results are its.
  EXPECT_GT(zopfliWon, files / 2);
}

// A small animation made by hand: two frames, the first the default image.
std::vector<std::uint8_t> TwoFrameApng(bool interlaced = false) {
  tvtest::PngFixture first = tvtest::PatternPng(40, 30);
  first.compressionLevel = 0;  // stored: Zopfli will find something to gain
  first.interlaced = interlaced;
  tvtest::PngFixture second = first;
  std::reverse(second.pixels.begin(), second.pixels.end());
  const auto firstFile = tvtest::EncodePng(first);
  const auto secondData = pngtest::FirstImageData(tvtest::EncodePng(second));
  auto control = [](std::uint32_t sequence) {
    auto data = pngtest::BigEndian32({sequence, 40, 30, 0, 0});
    data.insert(data.end(), {0, 1, 0, 10, 0, 0});  // delay 1/10 s, no disposal, source blend
    return data;
  };
  auto frame = pngtest::BigEndian32({2});
  frame.insert(frame.end(), secondData.begin(), secondData.end());
  return pngtest::WithChunks(firstFile, {{"acTL", pngtest::BigEndian32({2, 0})}, {"fcTL", control(0)}},
                             {{"fcTL", control(1)}, {"fdAT", frame}});
}

TEST(ThoroughApng, EveryFrameIsKept) {
  tvtest::TempDir dir;
  const auto apng = TwoFrameApng();
  tvtest::WriteAll(dir / "a.png", apng);
  // Zopfli on the file itself: the default image shrinks, the frames stay.
  const auto result = tv::ZopfliRecompressPng(apng, nullptr);
  ASSERT_EQ(result.outcome, tv::ZopfliOutcome::Smaller) << result.note;
  tvtest::WriteAll(dir / "z.png", result.bytes);
  const auto animation = {"acTL", "fcTL", "fdAT"};
  EXPECT_TRUE(OfTypes(ChunksOf(dir / "z.png"), animation) == OfTypes(ChunksOf(dir / "a.png"), animation));
  EXPECT_EQ(tv::WhyNotSamePng((dir / "a.png").string(), (dir / "z.png").string()), "");

  // Through the whole path: whatever is written has both frames.
  if (!Have("optipng")) GTEST_SKIP() << "optipng is not installed";
  PathRun run;
  run.Reduce(dir / "a.png", dir / "out.png", true);
  const auto out = ChunksOf(dir / "out.png");
  const auto actl = OfTypes(out, {"acTL"});
  ASSERT_EQ(actl.size(), 1u);
  EXPECT_EQ(actl[0].data, pngtest::BigEndian32({2, 0}));
  EXPECT_EQ(OfTypes(out, {"fdAT"}).size(), 1u);
  EXPECT_EQ(OfTypes(out, {"fcTL"}).size(), 2u);
}

// An animation's frames are stored as its header says: an interlaced one
// stays interlaced, or its second frame would be read wrongly.
TEST(ThoroughApng, AnInterlacedAnimationKeepsItsInterlacing) {
  const auto apng = TwoFrameApng(true);
  const auto result = tv::ZopfliRecompressPng(apng, nullptr);
  ASSERT_EQ(result.outcome, tv::ZopfliOutcome::Smaller) << result.note;
  EXPECT_EQ(result.note.find("without interlacing"), std::string::npos) << result.note;
  ASSERT_GT(result.bytes.size(), 28u);
  EXPECT_EQ(result.bytes[28], 1) << "IHDR's interlace method";
}

// A stop asked for is seen before Zopfli's first part (and then between
// candidates and parts): nothing is made.
TEST(ThoroughApng, AStopIsSeenBeforeZopfliWorks) {
  int asked = 0;
  const auto result = tv::ZopfliRecompressPng(TwoFrameApng(), [&] { return ++asked >= 1; });
  EXPECT_EQ(result.outcome, tv::ZopfliOutcome::Stopped);
  EXPECT_TRUE(result.bytes.empty());
  EXPECT_EQ(asked, 1);
}

// Over the memory limit the Zopfli step is left out: OptiPNG's result is
// written, byte for byte, and the file is done.
TEST(ThoroughPngLimits, ZopfliIsSkippedOverTheMemoryLimit) {
  REQUIRE_TOOL("optipng");
  PathRun run;
  const fs::path source = run.dir / "s.png";
  tvtest::WritePng(source, tvtest::PatternPng(200, 150));
  tv::ScopedLimits limits(tv::kDefaultMaxFramePixels, std::int64_t{1} << 20);
  const auto standard = run.Reduce(source, run.dir / "standard.png", false);
  const auto thorough = run.Reduce(source, run.dir / "thorough.png", true);
  ASSERT_TRUE(standard.done()) << standard.note;
  ASSERT_TRUE(thorough.done()) << thorough.note;
  EXPECT_EQ(thorough.note, "");
  EXPECT_EQ(tvtest::ReadAll(run.dir / "thorough.png"), tvtest::ReadAll(run.dir / "standard.png"));
  // The same file within the default limit does go through Zopfli.
  tv::ScopedLimits roomy(tv::kDefaultMaxFramePixels, tv::kDefaultMaxDocumentBytes);
  EXPECT_EQ(run.Reduce(source, run.dir / "roomy.png", true).note.rfind("Zopfli", 0), 0u);
}

// A PNG file with every kind of detail kept: text (plain, compressed,
// international), time and EXIF.
std::vector<std::uint8_t> PngWithDetails() {
  auto text = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  std::vector<std::uint8_t> ztxt = text(std::string("Author\0\0", 8));
  // "zipped author", deflated by zlib beforehand.
  const std::uint8_t deflated[] = {0x78, 0x9c, 0xab, 0xca, 0x2c, 0x28, 0x48, 0x4d, 0x51, 0x48, 0x2c,
                                   0x2d, 0xc9, 0xc8, 0x2f, 0x02, 0x00, 0x24, 0xcf, 0x05, 0x40};
  ztxt.insert(ztxt.end(), std::begin(deflated), std::end(deflated));
  const std::string exif("MM\0*\0\0\0\x08\0\x01\x01\x0e\0\x02\0\0\0\x06\0\0\0\x1a\0\0\0\0hello\0", 32);
  return pngtest::WithChunks(tvtest::EncodePng(tvtest::PatternPng(64, 40)),
                             {{"tEXt", text(std::string("Comment\0plain text", 18))},
                              {"zTXt", ztxt},
                              {"iTXt", text(std::string("Title\0\0\0en\0Titel\0international title", 36))},
                              {"tIME", {0x07, 0xE4, 5, 6, 7, 8, 9}},
                              {"eXIf", text(exif)}},
                             {{"tEXt", text(std::string("Software\0after the image", 24))}});
}

std::string ExifTool(const fs::path& path, const std::vector<std::string>& tags) {
  std::vector<std::string> argv{tv::FindProgramOnPath("exiftool"), "-s3", "-f"};
  for (const auto& t : tags) argv.push_back("-" + t);
  argv.push_back(path.string());
  return RunProgram(argv).out;
}

const std::vector<std::string> kPngDetails{"PNG:Comment",           "PNG:Author",  "PNG:Title-en", "PNG:ModifyDate",
                                           "IFD0:ImageDescription", "PNG:Software"};
const char* const kPngDetailValues =
    "plain text\nzipped author\ninternational title\n2020:05:06 07:08:09\nhello\nafter the image\n";

TEST(KeepMetadataPng, DetailsAreKeptWithTheChoiceAndAsBeforeWithout) {
  REQUIRE_TOOL("optipng");
  REQUIRE_TOOL("exiftool");
  PathRun run;
  const fs::path source = run.dir / "s.png";
  tvtest::WriteAll(source, PngWithDetails());
  ASSERT_EQ(ExifTool(source, kPngDetails), kPngDetailValues);
  for (bool thorough : {false, true}) {
    SCOPED_TRACE(thorough ? "thorough" : "standard");
    const fs::path kept = run.dir / "kept.png";
    ASSERT_TRUE(run.Reduce(source, kept, thorough, true).done());
    EXPECT_EQ(ExifTool(kept, kPngDetails), kPngDetailValues);
  }
  // Without the choice: exactly what OptiPNG makes of the file by itself.
  const fs::path plain = run.dir / "plain.png";
  ASSERT_TRUE(run.Reduce(source, plain, false).done());
  const fs::path byHand = run.dir / "by-hand.png";
  auto r = RunProgram({tv::FindProgramOnPath("optipng"), "-quiet", "-out", byHand.string(), source.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(tvtest::ReadAll(plain), tvtest::ReadAll(byHand));
}

// The run hands its choices to the PNG path: the report says Zopfli's
// file was written, and the details are there.
TEST(KeepMetadataPng, TheRunPassesItsChoices) {
  REQUIRE_TOOL("optipng");
  REQUIRE_TOOL("exiftool");
  tvtest::TempDir dir;
  tvtest::WriteAll(dir / "s.png", PngWithDetails());
  fs::create_directory(dir / "out");
  pngtest::RecordingFrontEnd ui;
  ui.choices.outputFolder = (dir / "out").string();
  ui.choices.thorough = true;
  ui.choices.keepMetadata = true;
  tv::ReductionEngine engine;
  pngtest::VectorList list({(dir / "s.png").string()});
  engine.Run(ui, list);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].status, tv::FileStatus::Reduced);
  EXPECT_EQ(ui.reports[0].message.rfind("Zopfli, ", 0), 0u) << ui.reports[0].message;
  EXPECT_EQ(ExifTool(ui.reports[0].output, kPngDetails), kPngDetailValues);
}

// Details a tool dropped are put back from the source: OptiPNG told to
// strip everything stands for such a tool.
TEST(KeepMetadataPng, DroppedDetailsArePutBack) {
  REQUIRE_TOOL("optipng");
  REQUIRE_TOOL("exiftool");
  tvtest::TempDir dir;
  const auto source = PngWithDetails();
  tvtest::WriteAll(dir / "s.png", source);
  auto r = RunProgram({tv::FindProgramOnPath("optipng"), "-quiet", "-strip", "all", "-out",
                       (dir / "stripped.png").string(), (dir / "s.png").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto result = tvtest::ReadAll(dir / "stripped.png");
  ASSERT_NE(ExifTool(dir / "stripped.png", kPngDetails), kPngDetailValues);
  bool changed = false;
  ASSERT_TRUE(tv::RestorePngMetadata(source, result, changed));
  EXPECT_TRUE(changed);
  tvtest::WriteAll(dir / "restored.png", result);
  EXPECT_EQ(ExifTool(dir / "restored.png", kPngDetails), kPngDetailValues);
  EXPECT_EQ(tv::WhyNotSamePng((dir / "s.png").string(), (dir / "restored.png").string()), "");
  // eXIf stays before the image data, the late text after it.
  const auto chunks = ChunksOf(dir / "restored.png");
  auto at = [&](const char* type) {
    return std::find_if(chunks.begin(), chunks.end(), [&](const tv::PngChunk& c) { return c.type == type; }) -
           chunks.begin();
  };
  EXPECT_LT(at("eXIf"), at("IDAT"));
  EXPECT_EQ(chunks[chunks.size() - 2].type, "tEXt");
  // A result that has them all is left alone.
  changed = true;
  auto whole = source;
  ASSERT_TRUE(tv::RestorePngMetadata(source, whole, changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ(whole, source);
}

// GIF: the comment and the XMP block, written into the file by exiftool,
// are in the result with the choice (standard and thorough) and in
// neither without it.
TEST(KeepMetadataGif, CommentAndXmpAreKeptOnlyWithTheChoice) {
  REQUIRE_TOOL("convert");
  REQUIRE_TOOL("exiftool");
  tvtest::TempDir dir;
  const fs::path source = dir / "s.gif";
  auto r = RunProgram(
      {tv::FindProgramOnPath("convert"), "-size", "40x30", "gradient:red-blue", "-colors", "16", source.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunProgram({tv::FindProgramOnPath("exiftool"), "-q", "-overwrite_original", "-Comment=a gif comment",
                  "-XMP-dc:Title=an xmp title", source.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> tags{"File:Comment", "XMP-dc:Title"};
  ASSERT_EQ(ExifTool(source, tags), "a gif comment\nan xmp title\n");
  for (bool thorough : {false, true}) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::string(thorough ? "thorough" : "standard") + (keep ? ", kept" : ""));
      const fs::path out = dir / (std::string(thorough ? "t" : "s") + (keep ? "k" : ""));
      fs::create_directory(out);
      pngtest::RecordingFrontEnd ui;
      ui.choices.outputFolder = out.string();
      ui.choices.thorough = thorough;
      ui.choices.keepMetadata = keep;
      tv::ReductionEngine engine;
      pngtest::VectorList list({source.string()});
      engine.Run(ui, list);
      ASSERT_EQ(ui.reports.size(), 1u);
      ASSERT_NE(ui.reports[0].output, "") << ui.reports[0].message;
      // The source's own bytes (nothing was smaller) have them anyway.
      if (ui.reports[0].status == tv::FileStatus::Kept) continue;
      EXPECT_EQ(ExifTool(ui.reports[0].output, tags), keep ? "a gif comment\nan xmp title\n" : "-\n-\n");
    }
  }
}

}  // namespace
