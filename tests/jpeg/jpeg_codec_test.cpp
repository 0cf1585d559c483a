// The JPEG codec on fixtures made in code: round trips, libjpeg-turbo's
// cjpeg/djpeg as independent writer and reader, the ICC profile, limits
// and the save errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "base/error.h"
#include "base/safe_write.h"
#include "jpeg/jpeg_codec.h"
#include "jpeg_fixtures.h"
#include "run_program.h"
#include "support/test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Counts directory entries, so tests can show that a failed save leaves no new or temporary file
// behind.
std::size_t EntriesIn(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(JpegCodecTest, RoundTripKeepsShapeAndLooksTheSame) {
  tvtest::TempDir dir;
  for (int components : {3, 1}) {
    SCOPED_TRACE(components);
    // 123 x 77 is not a multiple of the 8-pixel block, which exercises the partial edge blocks; a
    // mean difference under 3 allows for lossy coding at quality 90.
    JpegPicture original = tvtest::MakeGradient(123, 77, components);  // not a multiple of the block size
    auto path = dir / "r.jpg";
    SavePictureAsJPG(original, path.string(), 90);
    JpegPicture back = LoadJpegPicture(path.string());
    EXPECT_EQ(back.width, 123);
    EXPECT_EQ(back.height, 77);
    EXPECT_EQ(back.components, components);
    EXPECT_LT(tvtest::MeanAbsDiff(original, back), 3.0);
    EXPECT_TRUE(back.iccProfile.empty());
  }
}

// Our encoder at quality q against cjpeg -quality q -optimize on the same
// pixels: the same library with the same settings must give the same file.
TEST(JpegCodecTest, QualityIsPassedThroughLikeCjpeg) {
  const std::string cjpeg = tvtest::CjpegPath();
  // Without cjpeg there is nothing to compare with, so the test is skipped rather than failed.
  if (cjpeg.empty()) GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) not installed; skipped";
  tvtest::TempDir dir;
  for (int components : {3, 1}) {
    JpegPicture picture = tvtest::MakeGradient(200, 150, components);
    tvtest::WritePnm(dir / "in.pnm", picture);
    std::uintmax_t previous = 0;
    for (int quality : {1, 75, 100}) {
      SCOPED_TRACE(std::to_string(components) + " components, quality " + std::to_string(quality));
      SavePictureAsJPG(picture, (dir / "ours.jpg").string(), static_cast<std::uint8_t>(quality));
      std::string err;
      // With -baseline and -optimize, cjpeg must produce a file byte-identical to ours at the same
      // quality.
      ASSERT_TRUE(tvtest::RunToFile({cjpeg, "-quality", std::to_string(quality), "-baseline", "-optimize",
                                     (dir / "in.pnm").string()},
                                    dir / "theirs.jpg", &err))
          << err;
      EXPECT_EQ(tvtest::ReadAll(dir / "ours.jpg"), tvtest::ReadAll(dir / "theirs.jpg"));
      const auto size = fs::file_size(dir / "ours.jpg");
      // Starts at 0 for each component count, so the size must grow from quality 1 to 75 to 100.
      EXPECT_GT(size, previous);  // higher quality, bigger file
      previous = size;
    }
  }
}

TEST(JpegCodecTest, GreyscaleIsWrittenAsGreyscale) {
  const std::string djpeg = tvtest::DjpegPath();
  if (djpeg.empty()) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) not installed; skipped";
  tvtest::TempDir dir;
  SavePictureAsJPG(tvtest::MakeGradient(50, 40, 1), (dir / "g.jpg").string(), 75);
  ASSERT_TRUE(tvtest::RunToFile({djpeg, (dir / "g.jpg").string()}, dir / "g.pnm"));
  auto pnm = tvtest::ReadAll(dir / "g.pnm");
  ASSERT_GE(pnm.size(), 2u);
  // djpeg writes a one-component JPEG as a binary PGM, whose magic is P5.
  EXPECT_EQ(std::string(pnm.begin(), pnm.begin() + 2), "P5");  // one component
}

TEST(JpegCodecTest, IccProfileIsWrittenBackWhole) {
  tvtest::TempDir dir;
  JpegPicture picture = tvtest::MakeGradient(64, 64, 3);
  // Larger than one APP2 segment holds, so it is split and reassembled.
  picture.iccProfile.resize(150000);
  for (std::size_t i = 0; i < picture.iccProfile.size(); ++i)
    picture.iccProfile[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  std::memcpy(picture.iccProfile.data() + 16, "RGB ", 4);  // the colour space it describes
  SavePictureAsJPG(picture, (dir / "icc.jpg").string(), 75);
  EXPECT_EQ(LoadJpegPicture((dir / "icc.jpg").string()).iccProfile, picture.iccProfile);
  const std::string djpeg = tvtest::DjpegPath();
  if (djpeg.empty()) GTEST_SKIP() << "djpeg not installed; the independent check is skipped";
  // djpeg extracts the profile on its own, which checks the segments as well as our reader.
  ASSERT_TRUE(tvtest::RunToFile({djpeg, "-icc", (dir / "x.icc").string(), (dir / "icc.jpg").string()},
                                dir / "x.ppm"));
  EXPECT_EQ(tvtest::ReadAll(dir / "x.icc"), picture.iccProfile);
}

TEST(JpegCodecTest, IccProfileOfAnotherColourSpaceIsDropped) {
  tvtest::TempDir dir;
  struct Case {
    int components;
    const char* space;
    std::size_t size;
    bool kept;
  } cases[] = {
      {3, "RGB ", 500, true}, {1, "GRAY", 500, true}, {3, "CMYK", 500, false},
      {3, "GRAY", 500, false}, {1, "RGB ", 500, false}, {3, "RGB ", 100, false},  // shorter than a header
  };
  // A profile is kept only when its colour-space field matches the component count ("RGB " for 3,
  // "GRAY" for 1) and it is long enough; otherwise the file carries none.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.space) + " on " + std::to_string(c.components));
    JpegPicture picture = tvtest::MakeGradient(16, 16, c.components);
    picture.iccProfile.assign(c.size, 0x11);
    std::memcpy(picture.iccProfile.data() + 16, c.space, 4);
    SavePictureAsJPG(picture, (dir / "p.jpg").string(), 75);
    EXPECT_EQ(LoadJpegPicture((dir / "p.jpg").string()).iccProfile.size(), c.kept ? c.size : 0u);
  }
}

// CMYK, with and without the Adobe marker (whose values are stored
// inverted), comes out as RGB: each of C, M, Y darkened by K.
TEST(JpegCodecTest, CmykBecomesRgbDarkenedByBlack) {
  tvtest::TempDir dir;
  const JpegPicture rgb = tvtest::MakeGradient(48, 32, 3);
  for (bool adobe : {true, false}) {
    for (int black : {0, 100}) {
      SCOPED_TRACE(testing::Message() << (adobe ? "Adobe" : "plain") << " CMYK, black ink " << black);
      tvtest::WriteAll(dir / "cmyk.jpg", tvtest::EncodeCmykJpeg(rgb, black, adobe));
      const JpegPicture decoded = LoadJpegPicture((dir / "cmyk.jpg").string());
      JpegPicture expected = rgb;
      // Expected value is v darkened by black with rounding: black 100 and v 200 give (31000 +
      // 127) / 255 = 122.
      for (auto& v : expected.pixels) v = static_cast<std::uint8_t>((v * (255 - black) + 127) / 255);
      EXPECT_EQ(decoded.components, 3);
      EXPECT_LT(tvtest::MeanAbsDiff(decoded, expected), 2.0);
    }
  }
}

TEST(JpegCodecTest, HugeDimensionsAreRefusedBeforeDecoding) {
  tvtest::TempDir dir;
  auto jpeg = tvtest::EncodeJpeg(tvtest::MakeGradient(16, 16, 3), 75);
  // Patch the frame header (SOF0: FF C0, length, precision, height, width).
  std::size_t sof = 0;
  // The search starts after the SOI marker; sof stays 0 when no FF C0 is found, which the
  // assertion catches.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  ASSERT_NE(sof, 0u);
  // Height is at sof+5 and width at sof+7, each two bytes big-endian.
  for (std::size_t at : {sof + 5, sof + 7}) {
    jpeg[at] = 0xFD;  // 65000
    jpeg[at + 1] = 0xE8;
  }
  tvtest::WriteAll(dir / "huge.jpg", jpeg);
  try {
    LoadJpegPicture((dir / "huge.jpg").string());
    FAIL() << "a 65000 x 65000 picture was accepted";
  } catch (const Error& e) {
    // Refused from the header alone: 65000 × 65000 is far above the 400-megapixel limit.
    EXPECT_EQ(e.number(), static_cast<int>(ErrorNumber::InvalidPicture));
    EXPECT_NE(e.description().find("65000 x 65000 pixels is more than the limit of 400 megapixels"), std::string::npos)
        << e.description();
  }
}

TEST(JpegCodecTest, DamagedFilesAreRefused) {
  tvtest::TempDir dir;
  auto jpeg = tvtest::EncodeJpeg(tvtest::MakeGradient(96, 64, 3), 90);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string says;
  };
  // A cut scan, a missing end marker, a file holding only its first 100 bytes (no specific text
  // expected) and non-JPEG bytes. Each error must start "Invalid picture: " and name the file.
  std::vector<Case> cases = {
      {"cut-in-scan.jpg", {jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 3 / 4)}, "Premature end"},
      {"no-eoi.jpg", {jpeg.begin(), jpeg.end() - 2}, "Premature end"},
      {"header-only.jpg", {jpeg.begin(), jpeg.begin() + 100}, ""},
      {"text.jpg", {'G', 'I', 'F', '8', '9', 'a'}, "Not a JPEG file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tvtest::WriteAll(dir / c.name, c.bytes);
    try {
      LoadJpegPicture((dir / c.name).string());
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.description().rfind("Invalid picture: ", 0), 0u) << e.description();
      EXPECT_NE(e.description().find(c.says), std::string::npos) << e.description();
      EXPECT_NE(e.description().find(c.name), std::string::npos) << e.description();
    }
  }
}

TEST(JpegCodecTest, JunkBetweenHeaderMarkersIsRepaired) {
  tvtest::TempDir dir;
  auto jpeg = tvtest::EncodeJpeg(tvtest::MakeGradient(32, 32, 3), 90);
  // After the JFIF APP0 segment (SOI + FF E0 + length), before the next marker.
  const std::size_t at = 4 + (std::size_t{jpeg[4]} << 8 | jpeg[5]);
  ASSERT_EQ(jpeg[at], 0xFF);
  jpeg.insert(jpeg.begin() + static_cast<long>(at), {0x12, 0x34, 0x56});
  tvtest::WriteAll(dir / "junk.jpg", jpeg);
  EXPECT_EQ(LoadJpegPicture((dir / "junk.jpg").string()).width, 32);
}

// The file with `stray` inserted before its end marker (its last two
// bytes), as some cameras write it.
std::vector<std::uint8_t> WithBytesBeforeEnd(std::vector<std::uint8_t> jpeg, const std::vector<std::uint8_t>& stray) {
  // Expects the file to end with the FF D9 end marker.
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
  jpeg.insert(jpeg.end() - 2, stray.begin(), stray.end());
  return jpeg;
}

// The pixel bytes of a binary PPM or PGM as djpeg writes it.
std::vector<std::uint8_t> PnmPixels(const fs::path& path) {
  const auto bytes = tvtest::ReadAll(path);
  std::size_t at = 0;
  // Skips four whitespace-separated fields; the single whitespace byte after the maximum is then
  // skipped, clamped to the file end.
  for (int fields = 0; fields < 4 && at < bytes.size(); ++fields) {  // magic, width, height, maximum
    while (at < bytes.size() && std::isspace(bytes[at])) ++at;
    while (at < bytes.size() && !std::isspace(bytes[at])) ++at;
  }
  return {bytes.begin() + static_cast<long>(std::min(at + 1, bytes.size())), bytes.end()};
}

TEST(JpegCodecTest, StrayBytesBeforeTheEndMarkerAreAcceptedAsDjpegDoes) {
  const std::string djpeg = tvtest::DjpegPath();
  if (djpeg.empty()) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) not installed; skipped";
  tvtest::TempDir dir;
  const std::vector<std::uint8_t> stray = {0x00, 0x13, 0x27, 0x3B, 0x4F, 0x63, 0x77,
                                           0x8B, 0x9F, 0xB3, 0xC7, 0xDB, 0xEF, 0x01};
  struct Case {
    std::string name;
    std::vector<std::uint8_t> photo;
  };
  const Case cases[] = {
      {"baseline.jpg", tvtest::EncodeJpeg(tvtest::MakeGradient(96, 64, 3), 90)},
      {"grey.jpg", tvtest::EncodeJpeg(tvtest::MakeGradient(33, 17, 1), 80)},
      // Every scan of a progressive file is read before the first row.
      {"progressive.jpg", tvtest::EncodeProgressive444(tvtest::MakeGradient(40, 24, 3), 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.photo.empty());
    tvtest::WriteAll(dir / "whole.jpg", c.photo);
    tvtest::WriteAll(dir / c.name, WithBytesBeforeEnd(c.photo, stray));
    // djpeg decodes it, warns, and ends with its warning status (2).
    const tvtest::ProgramResult theirs =
        tvtest::RunProgram({djpeg, "-outfile", (dir / "theirs.pnm").string(), (dir / c.name).string()});
    // Exit status 2 is djpeg's warning status: it decodes the file but reports the stray bytes.
    EXPECT_EQ(theirs.exitCode, 2);
    EXPECT_NE(theirs.err.find("extraneous bytes before marker 0xd9"), std::string::npos) << theirs.err;
    ASSERT_TRUE(tvtest::RunToFile({djpeg, (dir / "whole.jpg").string()}, dir / "whole.pnm"));

    const JpegPicture decoded = LoadJpegPicture((dir / c.name).string());
    const std::vector<std::uint8_t> ours(decoded.pixels.begin(), decoded.pixels.end());
    // Our pixels must match djpeg both on the damaged file and on the clean one, so the stray
    // bytes change nothing.
    EXPECT_TRUE(ours == PnmPixels(dir / "theirs.pnm"));
    EXPECT_TRUE(ours == PnmPixels(dir / "whole.pnm"));
  }
}

TEST(JpegCodecTest, StrayBytesDoNotExcuseACutScan) {
  tvtest::TempDir dir;
  auto jpeg = tvtest::EncodeJpeg(tvtest::MakeGradient(96, 64, 3), 90);
  std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 3 / 4));
  // An end marker after a cut scan must not make the file count as whole.
  cut.insert(cut.end(), {0x00, 0x13, 0x27, 0x3B, 0xFF, 0xD9});
  tvtest::WriteAll(dir / "cut.jpg", cut);
  try {
    LoadJpegPicture((dir / "cut.jpg").string());
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.description().rfind("Invalid picture: ", 0), 0u) << e.description();
  }
}

// Every save failure carries number 5 and a message prefix: bad input (empty picture, buffer one
// byte short, quality 0 or 101) gives status 2, and a missing directory gives status 7. The
// directory must stay empty afterwards.
TEST(JpegCodecTest, SaveErrorsCarryAStatusNumber) {
  tvtest::TempDir dir;
  JpegPicture good = tvtest::MakeGradient(20, 20, 3);
  JpegPicture empty;
  JpegPicture wrongSize = good;
  wrongSize.pixels.pop_back();
  struct Case {
    const JpegPicture* picture;
    std::string path;
    int quality;
    std::string prefix;
  } cases[] = {
      {&empty, (dir / "a.jpg").string(), 75, "Cannot save the image. GDI+ Error:2"},
      {&wrongSize, (dir / "a.jpg").string(), 75, "Cannot save the image. GDI+ Error:2"},
      {&good, (dir / "a.jpg").string(), 0, "Cannot save the image. GDI+ Error:2"},
      {&good, (dir / "a.jpg").string(), 101, "Cannot save the image. GDI+ Error:2"},
      {&good, (dir / "missing" / "a.jpg").string(), 75, "Cannot save the image. GDI+ Error:7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix + " " + c.path);
    try {
      SavePictureAsJPG(*c.picture, c.path, static_cast<std::uint8_t>(c.quality));
      ADD_FAILURE() << "saved";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 5);
      EXPECT_EQ(e.description().rfind(c.prefix, 0), 0u) << e.description();
    }
  }
  EXPECT_EQ(EntriesIn(dir.path()), 0u);
}

TEST(JpegCodecTest, FailedWriteLeavesTheExistingFile) {
  tvtest::TempDir dir;
  tvtest::WriteText(dir / "a.jpg", "the original");
  // Writes fail after 100 bytes until -1 switches the hook off again, which happens before the
  // checks so later tests write normally.
  SetWriteFailureAfterBytesForTesting(100);
  EXPECT_THROW(SavePictureAsJPG(tvtest::MakeGradient(64, 64, 3), (dir / "a.jpg").string(), 75), Error);
  SetWriteFailureAfterBytesForTesting(-1);
  EXPECT_EQ(tvtest::ReadAll(dir / "a.jpg"), std::vector<std::uint8_t>({'t', 'h', 'e', ' ', 'o', 'r', 'i', 'g', 'i',
                                                                        'n', 'a', 'l'}));
  // The original keeps its contents and no temporary file is left beside it.
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

// Bytes changed or cut at random places: every variant either decodes to a
// whole picture or fails with tv::Error; nothing else escapes (run under the
// sanitizer build, this also checks memory safety).
TEST(JpegCodecTest, MutatedFilesDecodeOrFailCleanly) {
  tvtest::TempDir dir;
  JpegPicture picture = tvtest::MakeGradient(48, 40, 3);
  // A profile and a big-endian orientation tag make sure mutations also land in APP1 and APP2
  // segments.
  picture.iccProfile.assign(300, 0x42);
  const auto jpeg = tvtest::WithExifOrientation(tvtest::EncodeJpeg(picture, 80), 6, true);
  // A xorshift state of zero stays zero, so the seed must be non-zero.
  std::uint32_t state = 2463534242u;
  auto next = [&] {  // xorshift32: the same variants on every run
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const auto path = (dir / "m.jpg").string();
  int decoded = 0, refused = 0;
  for (int i = 0; i < 250; ++i) {
    auto bytes = jpeg;
    // Every fifth variant is cut to a random length below the full size, possibly 0; each other
    // variant gets 1 to 4 random byte changes (i % 4 + 1).
    if (i % 5 == 4) {
      bytes.resize(next() % bytes.size());
    } else {
      for (int e = 0; e <= i % 4; ++e) bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next());
    }
    tvtest::WriteAll(path, bytes);
    try {
      JpegPicture p = LoadJpegPicture(path);
      ASSERT_GT(p.width, 0);
      ASSERT_GT(p.height, 0);
      // A decoded picture must fill exactly width × height × components bytes.
      ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(p.width) * p.height * p.components) << i;
      ++decoded;
    } catch (const Error& e) {
      EXPECT_FALSE(e.description().empty());
      ++refused;
    }
  }
  // Both outcomes must occur, so the variants exercise both the decode path and the refusal path.
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tv
