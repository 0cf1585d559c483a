// JPEG re-encoding: the picture is decoded whole and encoded again at the
// chosen quality.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv {

// A decoded picture, held between the run's load and encode statements.
struct JpegPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t components = 0;         // 1 (greyscale) or 3 (RGB)
  std::vector<std::uint8_t> pixels;    // top-down rows of width * components bytes
  std::vector<std::uint8_t> iccProfile;  // embedded colour profile, empty if none
};

// Decodes the whole file upright (EXIF orientation applied). Raises
// tv::Error for a missing, unreadable, corrupt or truncated file.
JpegPicture LoadJpegPicture(const std::string& path);

// Encodes the picture at quality 1..100 to FileName through the safe-write
// helper. Raises error 5 "Cannot save the image. GDI+ Error:<status>" with a
// non-zero status on failure; an existing file is then left unchanged.
void SavePictureAsJPG(const JpegPicture& picture, const std::string& FileName, std::uint8_t quality);

}  // namespace tv
