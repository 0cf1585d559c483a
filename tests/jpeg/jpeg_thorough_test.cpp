// The thorough JPEG save and the quality read back from a file's tables,
// checked with libjpeg-turbo's own cjpeg and djpeg: the progressive result
// shows exactly the baseline one's pixels, a source saved at a lower
// quality is written again without loss, and nothing else is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/limits.h"
#include "jpeg/jpeg_codec.h"
#include "jpeg_fixtures.h"
#include "run_program.h"
#include "support/test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// What djpeg makes of a file (a PPM or PGM), read independently of our
// decoder.
Bytes Djpeg(const fs::path& jpeg, const tvtest::TempDir& dir) {
  const fs::path out = dir / (jpeg.filename().string() + ".pnm");
  std::string err;
  EXPECT_TRUE(tvtest::RunToFile({tvtest::DjpegPath(), jpeg.string()}, out, &err)) << err;
  EXPECT_EQ(err, "") << "djpeg complains about " << jpeg;
  return tvtest::ReadAll(out);
}

// A picture saved by cjpeg at a quality (4:2:0, as cjpeg's default).
fs::path CjpegFile(const tvtest::TempDir& dir, const JpegPicture& picture, int quality,
                   const std::vector<std::string>& extra = {}) {
  const fs::path pnm = dir / "source.pnm";
  tvtest::WritePnm(pnm, picture);
  const fs::path out = dir / ("cjpeg-q" + std::to_string(quality) + ".jpg");
  std::vector<std::string> argv = {tvtest::CjpegPath(), "-quality", std::to_string(quality)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(pnm.string());
  EXPECT_TRUE(tvtest::RunToFile(argv, out));
  return out;
}

JpegPicture LoadThorough(const fs::path& path, int quality) {
  JpegLoadOptions how;
  how.thorough = true;
  how.quality = quality;
  return LoadJpegPicture(path.string(), how);
}

// Fine detail everywhere, as in foliage or gravel: where progressive
// coding pays.
JpegPicture Texture(int width, int height) {
  JpegPicture p = tvtest::MakeGradient(width, height, 3);
  std::uint32_t seed = 1;
  for (auto& v : p.pixels) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(v / 2 + (seed >> 24) / 4);
  }
  return p;
}

#define TV_REQUIRE_LIBJPEG_TOOLS()                                                   \
  do {                                                                               \
    if (tvtest::DjpegPath().empty() || tvtest::CjpegPath().empty())                  \
      GTEST_SKIP() << "djpeg or cjpeg (libjpeg-turbo-progs) not installed; skipped"; \
  } while (0)

TEST(JpegQualityTest, CjpegQualityIsReadBack) {
  TV_REQUIRE_LIBJPEG_TOOLS();
  tvtest::TempDir dir;
  for (int components : {3, 1}) {
    const JpegPicture picture = tvtest::MakeGradient(48, 40, components);
    for (int quality : {5, 10, 30, 50, 75, 90, 99, 100}) {
      // Without -baseline cjpeg writes tables beyond 255 at low qualities.
      for (bool baseline : {false, true}) {
        SCOPED_TRACE(testing::Message() << components << " components, quality " << quality
                                        << (baseline ? " -baseline" : ""));
        const fs::path file = CjpegFile(dir, picture, quality,
                                        baseline ? std::vector<std::string>{"-baseline"} : std::vector<std::string>{});
        EXPECT_NEAR(LoadThorough(file, 100).sourceQuality, quality, 1);
      }
    }
  }
}

TEST(JpegThoroughTest, ProgressiveResultShowsTheBaselinePixels) {
  TV_REQUIRE_LIBJPEG_TOOLS();
  tvtest::TempDir dir;
  std::vector<fs::path> sources = {dir / "texture.jpg"};
  tvtest::WriteJpeg(sources[0], Texture(320, 240), 95);
  if (!tvtest::CorpusDir().empty()) sources.push_back(tvtest::CorpusDir() / "jpeg" / "wuffs-harvesters.jpg");
  for (const fs::path& source : sources) {
    SCOPED_TRACE(source.filename().string());
    const JpegPicture picture = LoadThorough(source, 75);
    SavePictureAsJPG(picture, (dir / "standard.jpg").string(), 75);
    const JpegThoroughResult r = SaveThoroughJPG(picture, (dir / "thorough.jpg").string(), 75);
    ASSERT_EQ(r.choice, JpegThoroughChoice::Progressive) << r.note;
    EXPECT_EQ(r.note, "written progressive");
    EXPECT_LT(fs::file_size(dir / "thorough.jpg"), fs::file_size(dir / "standard.jpg"));
    EXPECT_EQ(Djpeg(dir / "thorough.jpg", dir), Djpeg(dir / "standard.jpg", dir));
  }
}

// A source saved at a lower quality than the chosen one keeps its own
// coefficients: the same pixels, and not larger than it was. A source
// saved better than the chosen quality is re-encoded as always.
TEST(JpegThoroughTest, LowerQualitySourceIsWrittenAgainWithoutLoss) {
  TV_REQUIRE_LIBJPEG_TOOLS();
  tvtest::TempDir dir;
  const JpegPicture picture = tvtest::MakeGradient(200, 150, 3);
  const struct {
    int sourceQuality;
    int chosen;
    bool lossless;
  } cases[] = {{30, 75, true}, {50, 75, true}, {50, 49, false}, {90, 75, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.sourceQuality << ", chosen " << c.chosen);
    const fs::path source = CjpegFile(dir, picture, c.sourceQuality);
    const JpegPicture loaded = LoadThorough(source, c.chosen);
    const fs::path out = dir / "out.jpg";
    const JpegThoroughResult r = SaveThoroughJPG(loaded, out.string(), static_cast<std::uint8_t>(c.chosen));
    const bool fromSource =
        r.choice == JpegThoroughChoice::SourceSequential || r.choice == JpegThoroughChoice::SourceProgressive;
    EXPECT_EQ(fromSource, c.lossless) << r.note;
    if (c.lossless) {
      EXPECT_EQ(Djpeg(out, dir), Djpeg(source, dir));
      EXPECT_LE(fs::file_size(out), fs::file_size(source));
      EXPECT_NE(r.note.find("without loss"), std::string::npos) << r.note;
    } else {
      EXPECT_NE(Djpeg(out, dir), Djpeg(source, dir));
    }
  }
}

// The source's own coefficients are never written for a file the normal
// path turns or converts: an EXIF-oriented photo comes out upright, a CMYK
// one as YCbCr.
TEST(JpegThoroughTest, TurnedOrConvertedSourcesAreReencoded) {
  TV_REQUIRE_LIBJPEG_TOOLS();
  tvtest::TempDir dir;
  const JpegPicture quadrants = tvtest::MakeQuadrants(64, 48);
  const Bytes plain = tvtest::ReadAll(CjpegFile(dir, quadrants, 50));
  tvtest::WriteAll(dir / "turned.jpg", tvtest::WithExifOrientation(plain, 6, false));
  tvtest::WriteAll(dir / "cmyk.jpg", tvtest::EncodeCmykJpeg(quadrants, 0, true));
  for (const char* name : {"turned.jpg", "cmyk.jpg"}) {
    SCOPED_TRACE(name);
    const JpegPicture loaded = LoadThorough(dir / name, 100);
    EXPECT_TRUE(loaded.source.empty());
    const JpegThoroughResult r = SaveThoroughJPG(loaded, (dir / "out.jpg").string(), 100);
    EXPECT_TRUE(r.choice == JpegThoroughChoice::Baseline || r.choice == JpegThoroughChoice::Progressive);
    const JpegPicture back = LoadJpegPicture((dir / "out.jpg").string());
    EXPECT_EQ(back.components, 3);
    EXPECT_LT(tvtest::MeanAbsDiff(back, loaded), 4.0);  // chroma halved at the sharp edges
  }
  // Turned a quarter clockwise: 48 x 64, the red top-left now top-right.
  const JpegPicture upright = LoadThorough(dir / "turned.jpg", 100);
  EXPECT_EQ(upright.width, 48);
  EXPECT_EQ(upright.height, 64);
  SaveThoroughJPG(upright, (dir / "turned-out.jpg").string(), 100);
  const Bytes pnm = Djpeg(dir / "turned-out.jpg", dir);
  const std::string header = "P6\n48 64\n255\n";
  ASSERT_EQ(std::string(pnm.begin(), pnm.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
  const std::uint8_t* topRight = pnm.data() + header.size() + (47 - 2) * 3;
  EXPECT_GT(topRight[0], 200);  // red
  EXPECT_LT(topRight[1], 60);
  EXPECT_LT(topRight[2], 60);
}

// With too little memory for the candidates beyond the baseline result,
// the baseline result is written and the note says why.
TEST(JpegThoroughTest, CandidatesOverTheMemoryLimitArePassedOver) {
  tvtest::TempDir dir;
  tvtest::WriteJpeg(dir / "in.jpg", tvtest::MakeGradient(256, 256, 3), 95);
  // Enough for decoding and the baseline encode (about 0.45 MB), not for
  // transcoding the result besides (about 0.55 MB).
  ScopedLimits limits(kDefaultMaxFramePixels, 480 << 10);
  const JpegPicture picture = LoadThorough(dir / "in.jpg", 75);
  const JpegThoroughResult r = SaveThoroughJPG(picture, (dir / "out.jpg").string(), 75);
  EXPECT_EQ(r.choice, JpegThoroughChoice::Baseline);
  EXPECT_EQ(r.note, "some thorough candidates skipped: memory limit");
  SavePictureAsJPG(picture, (dir / "standard.jpg").string(), 75);
  EXPECT_EQ(tvtest::ReadAll(dir / "out.jpg"), tvtest::ReadAll(dir / "standard.jpg"));
}

}  // namespace
}  // namespace tv
