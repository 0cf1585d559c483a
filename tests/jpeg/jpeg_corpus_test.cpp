// The JPEG path over the public corpus: every kind of JPEG is reduced or
// refused with a clear message, and the repairs of the loader (orientation,
// ICC profile, greyscale, CMYK) hold on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/error.h"
#include "jpeg/jpeg_codec.h"
#include "jpeg_fixtures.h"
#include "run_program.h"
#include "support/test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

fs::path CorpusJpeg(const std::string& name) { return tvtest::CorpusDir() / "jpeg" / name; }

// The corpus files that must be refused, and what the message must say.
const std::map<std::string, std::string> kRefused = {
    {"libjpeg-turbo-monkey12.jpg", "precision 12"},
    {"pillow-truncated_jpeg.jpg", "Premature end of JPEG file"},
    {"wuffs-peacock.default.truncated.jpg", "Premature end of JPEG file"},
    {"wuffs-peacock.progressive.truncated.jpg", "Premature end of JPEG file"},
};

TEST(JpegCorpusTest, EveryFileIsReducedOrRefusedClearly) {
  TV_REQUIRE_CORPUS();
  const std::string djpeg = tvtest::DjpegPath();
  tvtest::TempDir dir;
  auto files = tvtest::FilesUnder(tvtest::CorpusDir() / "jpeg", ".jpg");
  ASSERT_GE(files.size(), 40u);
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const auto out = dir / name;
    auto refused = kRefused.find(name);
    try {
      JpegPicture picture = LoadJpegPicture(file.string());
      SavePictureAsJPG(picture, out.string(), 75);
      EXPECT_EQ(refused, kRefused.end()) << "should have been refused";
      if (!djpeg.empty()) {
        tvtest::ProgramResult r = tvtest::RunProgram({djpeg, "-outfile", "/dev/null", out.string()});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "") << "djpeg complains about our output";
      }
    } catch (const Error& e) {
      ASSERT_NE(refused, kRefused.end()) << "refused: " << e.description();
      EXPECT_EQ(e.description().rfind("Invalid picture: ", 0), 0u) << e.description();
      EXPECT_NE(e.description().find(refused->second), std::string::npos) << e.description();
      EXPECT_NE(e.description().find(file.string()), std::string::npos) << e.description();
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

TEST(JpegCorpusTest, EveryOrientationShowsTheUprightPhoto) {
  TV_REQUIRE_CORPUS();
  // Seven copies of one 128 x 128 portrait, stored turned or mirrored with
  // the Orientation tag saying how; upright, each must match the plain one.
  JpegPicture upright = LoadJpegPicture(CorpusJpeg("pillow-hopper.jpg").string());
  for (int o = 2; o <= 8; ++o) {
    SCOPED_TRACE(o);
    JpegPicture p = LoadJpegPicture(CorpusJpeg("pillow-hopper_orientation_" + std::to_string(o) + ".jpg").string());
    EXPECT_LT(tvtest::MeanAbsDiff(p, upright), 6.0);
  }
}

TEST(JpegCorpusTest, CameraPhotosTaggedToTurnAreTurned) {
  TV_REQUIRE_CORPUS();
  for (const char* name : {"exif-orientation-Landscape_6.jpg", "exif-orientation-Landscape_8.jpg"}) {
    JpegPicture p = LoadJpegPicture(CorpusJpeg(name).string());
    EXPECT_EQ(p.width, 1800) << name;  // stored 1200 x 1800
    EXPECT_EQ(p.height, 1200) << name;
  }
  JpegPicture canon = LoadJpegPicture(CorpusJpeg("exif-samples-canon_hdr_NO.jpg").string());
  EXPECT_EQ(canon.width, 1536);
  EXPECT_EQ(canon.height, 2048);
}

TEST(JpegCorpusTest, IccProfileSurvivesReencoding) {
  TV_REQUIRE_CORPUS();
  const std::string djpeg = tvtest::DjpegPath();
  if (djpeg.empty()) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) not installed; skipped";
  tvtest::TempDir dir;
  // (pillow-icc-after-SOF.jpg is left out: libjpeg finds its ICC chunk malformed
  // and so do we; the picture is still reduced, without the profile.)
  for (const char* name : {"pillow-icc_profile_big.jpg", "pillow-flower2.jpg"}) {
    SCOPED_TRACE(name);
    SavePictureAsJPG(LoadJpegPicture(CorpusJpeg(name).string()), (dir / "out.jpg").string(), 75);
    ASSERT_TRUE(tvtest::RunToFile({djpeg, "-icc", (dir / "src.icc").string(), CorpusJpeg(name).string()},
                                  dir / "src.ppm"));
    ASSERT_TRUE(tvtest::RunToFile({djpeg, "-icc", (dir / "out.icc").string(), (dir / "out.jpg").string()},
                                  dir / "out.ppm"));
    auto source = tvtest::ReadAll(dir / "src.icc");
    EXPECT_GT(source.size(), 100u);
    EXPECT_EQ(tvtest::ReadAll(dir / "out.icc"), source);
    fs::remove(dir / "src.icc");
    fs::remove(dir / "out.icc");
  }
}

TEST(JpegCorpusTest, GreyscaleStaysOneComponent) {
  TV_REQUIRE_CORPUS();
  for (const char* name : {"pillow-hopper_gray.jpg", "wuffs-peacock.grayscale.jpg"}) {
    JpegPicture p = LoadJpegPicture(CorpusJpeg(name).string());
    EXPECT_EQ(p.components, 1) << name;
  }
}

TEST(JpegCorpusTest, CmykBecomesRgbWithTheSameColours) {
  TV_REQUIRE_CORPUS();
  // The same picture saved once as Adobe CMYK and once as RGB.
  JpegPicture cmyk = LoadJpegPicture(CorpusJpeg("pillow-pil_sample_cmyk.jpg").string());
  JpegPicture rgb = LoadJpegPicture(CorpusJpeg("pillow-pil_sample_rgb.jpg").string());
  EXPECT_EQ(cmyk.components, 3);
  EXPECT_LT(tvtest::MeanAbsDiff(cmyk, rgb), 10.0);
}

TEST(JpegCorpusTest, ReencodingMatchesDjpegPipedIntoCjpeg) {
  TV_REQUIRE_CORPUS();
  const std::string djpeg = tvtest::DjpegPath(), cjpeg = tvtest::CjpegPath();
  if (djpeg.empty() || cjpeg.empty()) GTEST_SKIP() << "libjpeg-turbo-progs not installed; skipped";
  tvtest::TempDir dir;
  // No orientation tag and no ICC profile: nothing for us to add.
  for (const char* name : {"wuffs-harvesters.jpg", "wuffs-peacock.progressive.jpg", "libjpeg-turbo-testimgari.jpg"}) {
    SCOPED_TRACE(name);
    SavePictureAsJPG(LoadJpegPicture(CorpusJpeg(name).string()), (dir / "ours.jpg").string(), 75);
    ASSERT_TRUE(tvtest::RunToFile({djpeg, CorpusJpeg(name).string()}, dir / "src.ppm"));
    ASSERT_TRUE(tvtest::RunToFile({cjpeg, "-quality", "75", "-optimize", (dir / "src.ppm").string()},
                                  dir / "theirs.jpg"));
    EXPECT_EQ(fs::file_size(dir / "ours.jpg"), fs::file_size(dir / "theirs.jpg"));
  }
}

}  // namespace
}  // namespace tv
