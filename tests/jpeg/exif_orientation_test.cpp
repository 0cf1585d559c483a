// The Orientation tag reader and the placement of rows for all eight
// orientations, on a picture with four coloured quadrants.
#include "jpeg/exif_orientation.h"

#include <gtest/gtest.h>

#include "jpeg_fixtures.h"
#include "support/test_support.h"

namespace tv {
namespace {

enum Corner { TL, TR, BL, BR };

TEST(ExifOrientationTest, ReadsTheTagInBothByteOrders) {
  auto jpeg = tvtest::EncodeJpeg(tvtest::MakeGradient(8, 8, 3), 90);
  for (bool bigEndian : {false, true}) {
    for (int o = 1; o <= 8; ++o) {
      auto withExif = tvtest::WithExifOrientation(jpeg, o, bigEndian);
      // The payload starts after FF E1 and the two length bytes.
      const std::size_t length = std::size_t{withExif[4]} << 8 | withExif[5];
      EXPECT_EQ(ReadExifOrientation(withExif.data() + 6, length - 2), o) << bigEndian;
    }
  }
}

TEST(ExifOrientationTest, MalformedPayloadsMeanUpright) {
  auto jpeg = tvtest::EncodeJpeg(tvtest::MakeGradient(8, 8, 3), 90);
  auto good = tvtest::WithExifOrientation(jpeg, 6, false);
  const std::size_t length = std::size_t{good[4]} << 8 | good[5];
  std::vector<std::uint8_t> payload(good.begin() + 6, good.begin() + 6 + static_cast<long>(length) - 2);
  ASSERT_EQ(ReadExifOrientation(payload.data(), payload.size()), 6);
  // Cut anywhere: never read past the end, fall back to upright.
  for (std::size_t n = 0; n < payload.size() - 6; ++n) {  // cut before the value ends
    std::vector<std::uint8_t> cut(payload.begin(), payload.begin() + static_cast<long>(n));
    EXPECT_EQ(ReadExifOrientation(cut.data(), cut.size()), 1) << n;
  }
  auto bad = payload;
  bad[6] = 'X';  // byte order mark
  EXPECT_EQ(ReadExifOrientation(bad.data(), bad.size()), 1);
  bad = payload;
  bad[10] = 0xF0;  // IFD offset far past the end
  EXPECT_EQ(ReadExifOrientation(bad.data(), bad.size()), 1);
  bad = payload;
  bad[6 + 8 + 2 + 12 + 8] = 9;  // value out of range
  EXPECT_EQ(ReadExifOrientation(bad.data(), bad.size()), 1);
  EXPECT_EQ(ReadExifOrientation(nullptr, 0), 1);
}

TEST(ExifOrientationTest, DecodedPictureIsUprightForEveryOrientation) {
  // Which stored corner each upright corner shows, from the EXIF standard's
  // description of the eight values.
  struct Case {
    int orientation;
    Corner topLeft, topRight, bottomLeft, bottomRight;
  } cases[] = {
      {1, TL, TR, BL, BR}, {2, TR, TL, BR, BL}, {3, BR, BL, TR, TL}, {4, BL, BR, TL, TR},
      {5, TL, BL, TR, BR}, {6, BL, TL, BR, TR}, {7, BR, TR, BL, TL}, {8, TR, BR, TL, BL},
  };
  const std::vector<int> colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  auto jpeg = tvtest::EncodeJpeg(tvtest::MakeQuadrants(64, 32), 95);
  tvtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    auto path = dir / ("o" + std::to_string(c.orientation) + ".jpg");
    tvtest::WriteAll(path, tvtest::WithExifOrientation(jpeg, c.orientation, c.orientation % 2 == 0));
    JpegPicture p = LoadJpegPicture(path.string());
    const bool swapped = c.orientation >= 5;
    ASSERT_EQ(p.width, swapped ? 32 : 64);
    ASSERT_EQ(p.height, swapped ? 64 : 32);
    const int qx = p.width / 4, qy = p.height / 4;
    const std::pair<std::vector<int>, Corner> probes[] = {
        {tvtest::PixelAt(p, qx, qy), c.topLeft},
        {tvtest::PixelAt(p, 3 * qx, qy), c.topRight},
        {tvtest::PixelAt(p, qx, 3 * qy), c.bottomLeft},
        {tvtest::PixelAt(p, 3 * qx, 3 * qy), c.bottomRight},
    };
    for (const auto& [got, corner] : probes) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], colours[corner][k], 12) << "corner " << corner;
    }
  }
}

}  // namespace
}  // namespace tv
